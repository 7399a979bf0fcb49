#!/bin/sh
# diskthaw as a user runs it: pipes, named files, exit statuses.
# usage: cli.sh DISKTHAW
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'TD\000\025\000\002\000\000\200\002\000\000some track data' > "$tmp/plain.td0"
"$prog" - - < "$tmp/plain.td0" > "$tmp/piped.td0" || fail "pipe exit status"
cmp -s "$tmp/plain.td0" "$tmp/piped.td0" || fail "pipe copy differs"
"$prog" "$tmp/plain.td0" "$tmp/named.td0" || fail "named exit status"
cmp -s "$tmp/plain.td0" "$tmp/named.td0" || fail "named copy differs"

echo keep > "$tmp/keep"
printf 'XY0123456789' | "$prog" - "$tmp/keep" && fail "bad signature accepted"
[ "$(cat "$tmp/keep")" = keep ] || fail "existing output changed"

"$prog" --help > "$tmp/help" || fail "help exit status"
grep -q '^usage: diskthaw input output$' "$tmp/help" || fail "help text"
"$prog" 2> "$tmp/err" && fail "no arguments accepted"
grep -q 'missing file name' "$tmp/err" || fail "missing file name message"
exit 0
