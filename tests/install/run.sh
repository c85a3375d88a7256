#!/usr/bin/env bash
# Install test: "make install DESTDIR=<temp>" stages the tree, then the test
# checks it as an operator would: both manual pages render, systemd accepts
# the unit, and the installed binary runs a wiki from the installed example
# configuration (its paths moved into the staged tree, a port and a
# password filled in, as its comments ask) and serves the installed files.
#
#   BUILD_DIR=/path/to/build tests/install/run.sh     (default: ./build)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}

fail() {
    echo "install: $*" >&2
    exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-install.XXXXXX")
wiki_pid=
cleanup() {
    if [ -n "$wiki_pid" ]; then
        kill "$wiki_pid" 2>/dev/null
        wait "$wiki_pid" 2>/dev/null
    fi
    [ -n "${INSTALL_KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

root=$tmp/root
prefix=$root/usr/local
make -C "$repo" --no-print-directory install BUILD="$build" DESTDIR="$root" PREFIX=/usr/local \
    >"$tmp/make.log" 2>&1 || { cat "$tmp/make.log" >&2; fail "make install failed"; }

for f in bin/tarnwell share/tarnwell/Files/twhtml.css share/tarnwell/Images/person.png \
    share/tarnwell/example.ini share/man/man8/tarnwell.8 share/man/man5/tarnwell.ini.5 \
    lib/systemd/system/tarnwell@.service lib/sysusers.d/tarnwell.conf share/doc/tarnwell/nginx.conf; do
    [ -e "$prefix/$f" ] || fail "missing $prefix/$f"
done
[ -f "$root/etc/logrotate.d/tarnwell" ] || fail "missing /etc/logrotate.d/tarnwell"
[ -x "$prefix/bin/tarnwell" ] || fail "the binary is not executable"
# Installed for the prefix, not for the staging directory.
grep -qx 'ExecStart=/usr/local/bin/tarnwell %i' "$prefix/lib/systemd/system/tarnwell@.service" ||
    fail "the unit does not start /usr/local/bin/tarnwell"
grep -qx 'filedir = /usr/local/share/tarnwell/Files' "$prefix/share/tarnwell/example.ini" ||
    fail "the example does not name the installed Files/"

# Both manual pages render without a warning and carry what they must.
for page in "$prefix/share/man/man8/tarnwell.8:--init" "$prefix/share/man/man5/tarnwell.ini.5:baseurl"; do
    file=${page%%:*} word=${page##*:}
    MANWIDTH=80 MANPAGER=cat man --warnings -l "$file" >"$tmp/man.out" 2>"$tmp/man.err" ||
        fail "man -l $file failed: $(cat "$tmp/man.err")"
    [ ! -s "$tmp/man.err" ] || fail "man -l $file warns: $(cat "$tmp/man.err")"
    grep -q -- "$word" "$tmp/man.out" || fail "$file does not mention $word"
done

# Every key the wiki reads is documented in tarnwell.ini(5) and written by
# the example and by --init.
keys=$(grep -rhoE 'cfg_(get|check)_(str|int)\([^;]*"[A-Z][A-Za-z]*", *"[a-z]+"' "$repo/src" |
    grep -oE '"[a-z]+"$' | tr -d '"' | sort -u)
[ -n "$keys" ] || fail "found no configuration keys in the source"
mkdir -p "$tmp/keys-home"
env -i PATH="$PATH" HOME="$tmp/keys-home" "$prefix/bin/tarnwell" --init keys >/dev/null 2>&1 ||
    fail "--init failed"
for k in $keys; do
    grep -q "^\.BI $k " "$repo/docs/tarnwell.ini.5" || fail "tarnwell.ini(5) does not describe $k"
    grep -q "^$k =" "$prefix/share/tarnwell/example.ini" || fail "example.ini lacks $k"
    grep -q "^$k =" "$tmp/keys-home/.tarnwell/keys.ini" || fail "--init does not write $k"
done

# systemd checks the unit: directives, the command and the manual pages it
# names. Staged, the binary is not at /usr/local/bin yet, so the copy
# checked names the staged one.
if command -v systemd-analyze >/dev/null; then
    mkdir -p "$tmp/unit"
    sed "s|^ExecStart=/usr/local/bin/tarnwell|ExecStart=$prefix/bin/tarnwell|" \
        "$prefix/lib/systemd/system/tarnwell@.service" >"$tmp/unit/tarnwell@beispiel.service"
    (cd "$tmp/unit" && MANPATH=$prefix/share/man systemd-analyze verify ./tarnwell@beispiel.service) \
        >"$tmp/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$tmp/verify.out")"
    [ ! -s "$tmp/verify.out" ] || fail "systemd-analyze verify complains: $(cat "$tmp/verify.out")"
else
    echo "install: systemd-analyze not found, unit not verified" >&2
fi

# The example configuration, moved into the staged tree.
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})') ||
    fail "could not find a free port"
home=$tmp/home
mkdir -p "$home/.tarnwell" "$tmp/var/lib/tarnwell/example/pages" "$tmp/var/log/tarnwell"
sed -e "s|/usr/local/|$prefix/|g" -e "s|/var/|$tmp/var/|g" \
    -e "s|^port = .*|port = $port|" -e "s|^initialpassword =.*|initialpassword = probe-$port|" \
    "$prefix/share/tarnwell/example.ini" >"$home/.tarnwell/example.ini"
chmod 600 "$home/.tarnwell/example.ini"

env -i PATH="$PATH" HOME="$home" LANG=de_DE.ISO-8859-1 TARNWELL_FOREGROUND=1 \
    "$prefix/bin/tarnwell" example >"$tmp/wiki.out" 2>"$tmp/wiki.err" </dev/null &
wiki_pid=$!
for _ in $(seq 1 200); do
    grep -q 'TarnWell started' "$tmp/wiki.err" 2>/dev/null && break
    kill -0 "$wiki_pid" 2>/dev/null || fail "the installed wiki did not start: $(cat "$tmp/wiki.err")"
    sleep 0.05
done
grep -q 'TarnWell started' "$tmp/wiki.err" || fail "no start message: $(cat "$tmp/wiki.err")"
base=http://127.0.0.1:$port

cmp -s <(curl -sS "$base/Files/twhtml.css") "$repo/Files/twhtml.css" ||
    fail "/Files/twhtml.css is not the installed style sheet"
curl -sS -D "$tmp/login.head" -o /dev/null --data "username=WikiAdmin&password=probe-$port" \
    "$base/Wiki/StartPage" || fail "login request failed"
cookies=$(sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p' "$tmp/login.head" | grep -v '=expired' | paste -sd ';' -)
[ -n "$cookies" ] || fail "the example's initial password does not log in: $(cat "$tmp/login.head")"
# The initial password's first login must choose a new one before anything else.
curl -sS -b "$cookies" "$base/Wiki/StartPage" >"$tmp/change.html"
grep -q 'name="mustchange"' "$tmp/change.html" || fail "the first login is not asked for a new password"
token=$(sed -n 's/.*name="formtoken" value="\([0-9a-f]*\)".*/\1/p' "$tmp/change.html" | head -n 1)
curl -sS -D "$tmp/change.head" -o /dev/null -b "$cookies" \
    --data "formtoken=$token&mustchange=1&password=Probe-Kennwort-$port&password2=Probe-Kennwort-$port" \
    "$base/Wiki/StartPage" || fail "password change request failed"
cookies=$(sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p' "$tmp/change.head" | grep -v '=expired' | paste -sd ';' -)
[ -n "$cookies" ] || fail "the new password was not taken: $(cat "$tmp/change.head")"
# Read whole before the look: grep -q stops at the first match, and curl
# would then fail writing the rest of a long page.
curl -sS -b "$cookies" "$base/Wiki/StartPage" >"$tmp/start.html" || fail "start page request failed"
grep -q 'twhtml.css' "$tmp/start.html" || fail "no start page after login"
[ -s "$tmp/var/log/tarnwell/example-access.log" ] || fail "nothing in the access log"

# --init from the installed tree finds the installed Files/ and Images/.
mkdir -p "$tmp/home2"
env -i PATH="$PATH" HOME="$tmp/home2" "$prefix/bin/tarnwell" --init probe >"$tmp/init.out" 2>&1 ||
    fail "--init failed: $(cat "$tmp/init.out")"
grep -qx "filedir = $prefix/share/tarnwell/Files" "$tmp/home2/.tarnwell/probe.ini" ||
    fail "--init did not name the installed Files/: $(grep filedir "$tmp/home2/.tarnwell/probe.ini")"

echo "install: tree, manual pages, unit and example configuration fine"
