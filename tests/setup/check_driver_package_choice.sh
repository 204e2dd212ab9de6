#!/usr/bin/env bash
# Configuring without a chosen driver package fails, and so does choosing both; the stand-in alone
# is what every preset build shows working.
#   check_driver_package_choice.sh <source folder> <scratch folder>
set -uo pipefail
source=$1
scratch=$2
status=0
configure() {
  rm -rf "$scratch"
  cmake -S "$source" -B "$scratch" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "$@" 2>&1
}
for case in none both; do
  case $case in
    none) out=$(configure); rc=$? ;;
    both) out=$(configure -DZELVANE_VDD_STANDIN=ON -DZELVANE_VDD_PACKAGE_DIR="$source/driver"); rc=$? ;;
  esac
  if [[ $rc == 0 ]]; then
    echo "configure with $case driver package succeeded"
    status=1
  elif ! grep -q 'Driver package: ' <<<"$out"; then
    echo "configure with $case driver package failed for another reason:"
    tail -20 <<<"$out"
    status=1
  fi
done
rm -rf "$scratch"
exit $status
