#!/usr/bin/env bash
# Browser test: starts the built wiki on a free loopback port with a
# configuration of its own (under a temporary HOME), seeds two users, an
# administrator, a category and a start page, and drives Debian's chromium
# headless through it (tests/e2e/browser_flow.mjs, then the administration
# on a phone-sized screen, tests/e2e/admin_flow.mjs). Screenshots land in
# $BUILD_DIR/e2e/.
#
#   BUILD_DIR=/path/to/build tests/e2e/run.sh     (default: ./build)
#   E2E_KEEP=1 keeps the temporary wiki directory for a look afterwards.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
bin=$build/tarnwell
out=$build/e2e

fail() {
    echo "e2e: $*" >&2
    echo "0 passed, 1 failed"
    exit 1
}

[ -x "$bin" ] || fail "no binary at $bin (build first)"
chromium=$(command -v chromium || command -v chromium-browser) || fail "chromium is not on PATH (scripts/bootstrap installs it)"
command -v node >/dev/null || fail "node is not on PATH (scripts/bootstrap installs it)"
[ -d "$repo/node_modules/playwright-core" ] || fail "playwright-core is missing (scripts/bootstrap runs npm ci)"
locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx 'de_de.iso88591' ||
    fail "locale de_DE.ISO-8859-1 is missing (scripts/bootstrap generates it)"

mkdir -p "$out"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-e2e.XXXXXX")
home=$tmp/home
pages=$tmp/pages
mkdir -p "$home/.tarnwell" "$pages"

# A port nobody listens on right now; the wiki binds it a moment later.
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})') ||
    fail "could not find a free port"

cat >"$home/.tarnwell/e2e.ini" <<EOF
[General]
description=Browser test wiki
hostname=127.0.0.1
port=$port
initialpassword=anfang-e2e

[Files]
filedir=$repo/Files
imagedir=$repo/Images
pagedir=$pages
accesslog=$tmp/access.log
errorlog=$tmp/error.log

[Administration]
admin=WikiAdmin
EOF

now=$(date +%s)
hash() { # crypt(3) SHA-512 hash through the system library
    perl -e 'print crypt($ARGV[0], "\$6\$" . $ARGV[1] . "\$")' "$1" "$2"
}
seed() { # name, title, owner, extra meta lines, text
    printf '%s' "$5" >"$pages/$1.wik"
    {
        printf 'title: %s\n' "$2"
        [ -n "$4" ] && printf '%s\n' "$4"
        printf 'owner: %s\nprivate: no\nhidden: no\ntime: %s\n' "$3" "$now"
    } >"$pages/$1.met"
}
erna_pw=erna-e2e-pw
otto_pw=otto-e2e-pw
admin_pw=admin-e2e-kennwort
# An administrator past the first login, whose initial password is spent.
seed WikiAdmin "Wiki Admin" WikiAdmin "pagetype: homepage
password: $(hash "$admin_pw" adminsalt)" "Der Administrator."
seed ErnaSchulz "Erna Schulz" ErnaSchulz "pagetype: homepage
password: $(hash "$erna_pw" ernasalt)" "Die Homepage von Erna."
seed OttoMeier "Otto Meier" OttoMeier "pagetype: homepage
password: $(hash "$otto_pw" ottosalt)" "Die Homepage von Otto."
seed KategorieTest "Kategorie Test" ErnaSchulz "pagetype: category" "Kategorie für den Browsertest."
seed TestStart "Test Start" ErnaSchulz "" "Von hier aus entsteht die BrowserTestSeite."

pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    if [ "${E2E_KEEP:-}" = 1 ]; then
        echo "e2e: kept $tmp" >&2
    else
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT

HOME=$home TARNWELL_FOREGROUND=1 LANG=de_DE.ISO-8859-1 LC_ALL=de_DE.ISO-8859-1 \
    "$bin" e2e </dev/null >"$tmp/stdout" 2>"$tmp/stderr" &
pid=$!

# Wait for the listening socket (seen in /proc, so no probe connection
# occupies the single-threaded server).
hexport=$(printf '%04X' "$port")
up=
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if awk -v p=":$hexport" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
        up=1
        break
    fi
    sleep 0.1
done
if [ -z "$up" ]; then
    echo "--- stderr of the wiki" >&2
    cat "$tmp/stderr" >&2
    fail "the wiki did not start listening on port $port"
fi

E2E_BASE="http://127.0.0.1:$port" E2E_OUT="$out" E2E_PAGEDIR="$pages" E2E_CHROMIUM="$chromium" \
    E2E_USER_A=ErnaSchulz E2E_PASS_A="$erna_pw" E2E_USER_B="otto meier" E2E_PASS_B="$otto_pw" \
    node "$here/browser_flow.mjs"
rc=$?
E2E_BASE="http://127.0.0.1:$port" E2E_OUT="$out" E2E_CHROMIUM="$chromium" E2E_ADMIN_PASS="$admin_pw" \
    node "$here/admin_flow.mjs" || rc=1

if [ "$rc" -ne 0 ]; then
    for f in stderr error.log access.log; do
        [ -s "$tmp/$f" ] || continue
        echo "--- $f of the wiki (last lines)" >&2
        tail -n 40 "$tmp/$f" >&2
    done
fi
exit "$rc"
