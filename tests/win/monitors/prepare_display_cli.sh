#!/bin/sh
# The program's own --prepare-display under Wine, where no virtual output exists: one line on
# standard error with the reason, and exit status 1.
exe="$1"
err=$(mktemp)
wine "$exe" --prepare-display extra-argument-ignored 2>"$err" >/dev/null
status=$?
expected='Zelvane: Virtual display is not yet enumerated; restart may be required'
actual=$(cat "$err")
lines=$(wc -l <"$err")
rm -f "$err"
if [ "$status" -ne 1 ] || [ "$actual" != "$expected" ] || [ "$lines" -ne 1 ]; then
  echo "exit $status, $lines line(s) on stderr: $actual" >&2
  exit 1
fi
