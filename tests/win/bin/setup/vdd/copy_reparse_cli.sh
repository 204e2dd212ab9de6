#!/bin/sh
# copy_installation_tree under Wine over a real tree in the prefix: a plain tree is copied whole;
# a Linux symbolic link to a folder inside it (a reparse point to Windows) stops the copy with its
# message.
tool="$1"
root=$(mktemp -d "$WINEPREFIX/drive_c/zelvane-copy.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
win_root="C:\\$(basename "$root")"
mkdir -p "$root/prev/driver" "$root/prev/licenses/a"
printf 'settings' >"$root/prev/driver/vdd_settings.xml"
printf 'mine' >"$root/prev/notes.txt"
printf 'text' >"$root/prev/licenses/a/copyright"

out=$(wine "$tool" "$win_root\\prev" "$win_root\\stage" | tr -d '\r')
if [ "$out" != "copied" ] || ! cmp -s "$root/prev/notes.txt" "$root/stage/notes.txt" ||
   ! cmp -s "$root/prev/licenses/a/copyright" "$root/stage/licenses/a/copyright"; then
  echo "plain tree: $out" >&2
  exit 1
fi

# Wine 8 shows a link to a folder as a reparse point (a link to a file reads as the file).
ln -s "$root/prev/driver" "$root/prev/licenses/a/link"
out=$(wine "$tool" "$win_root\\prev" "$win_root\\stage2" | tr -d '\r')
if [ "$out" != "error: Installation path contains a reparse point" ]; then
  echo "tree with a link: $out" >&2
  exit 1
fi
