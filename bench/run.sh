#!/usr/bin/env bash
# Benchmarks, not tests: prints figures as ratios against a reference run in
# the same invocation and always exits 0.
#
# 1. HTTP throughput of the real tarnwell binary on 127.0.0.1 (a static file
#    from /Files and a rendered wiki page, logged in), with nginx (one worker)
#    serving the same file on another loopback port as the reference; both
#    close the connection after each request. Then the three targets of
#    serving many clients at once: page views beside 1,000 connections that
#    trickle a byte a second and 50 that never read (bench/conn_bench.cpp),
#    wrk -c256 on the static file against nginx with its p99, page views at
#    -c8/-c64/-c256, and the backup of 3,000 pages read at 100 KB/s.
# 2. The micro-benchmarks bench/*_bench.cpp (markup rendering, page-list
#    searches, form decoding), each against a plain pass over the same bytes.
# 3. The performance table (bench/figures.py): page views against nginx
#    serving the same bytes (ab -c8, wrk -c64), rendering against cmark,
#    memory and start-up at 100,000 pages, heavy directives, full-text search
#    against grep and a save against ci alone, each with its target.
#
# BUILD_DIR (absolute) is the build directory; BENCH_DURATION (5s) sets each
# wrk run; BENCH_QUICK=1 makes everything short.
set -u
cd "$(dirname "$0")/.." || exit 0
repo=$(pwd)
: "${BUILD_DIR:=$repo/build}"
duration=${BENCH_DURATION:-5s}
conns=256
trickle_secs=20
backup_rate=102400
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  duration=1s
  trickle_secs=4
  backup_rate=1048576
fi
micro="markup_bench search_bench form_bench"
# The helper of the performance table (bench/figures.py).
table_targets="table_bench"

tmp=$(mktemp -d /tmp/tw-bench.XXXXXX) || exit 0
tw_pid=
ng_pid=

stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# shellcheck disable=SC2317 # called through the trap
cleanup() {
  stop "$tw_pid"
  stop "$ng_pid"
  tw_pid=
  ng_pid=
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 0' INT TERM HUP

note() { printf '  %s\n' "$*"; }

free_port() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' && return
  fi
  echo $((20000 + RANDOM % 20000))
}

# Waits up to 10 s until url answers at all.
wait_http() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Runs wrk with -c$conns and prints "requests/s non-2xx errors p99-ms"
# (errors: connect, write and timeout errors), or nothing when wrk failed.
# wrk also counts a "read" error for every response that ends with the
# connection instead of a Content-Length, as the rendered pages do; those
# are not failures.
run_wrk() {
  local out
  out=$(timeout 60 wrk -t1 -c"$conns" -d"$duration" --latency "$@" 2>&1) || return 0
  local rps non2xx errs p99
  p99=$(printf '%s\n' "$out" | awk '$1 == "99%" { v = $2
      if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
      else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 }
      printf "%.2f", v }')
  rps=$(printf '%s\n' "$out" | awk '/^Requests\/sec:/ {print $2}')
  non2xx=$(printf '%s\n' "$out" | awk '/Non-2xx or 3xx responses:/ {print $NF}')
  errs=$(printf '%s\n' "$out" | awk '/Socket errors:/ {
      gsub(/,/, ""); s = 0
      for (i = 1; i < NF; i++) if ($i == "connect" || $i == "write" || $i == "timeout") s += $(i + 1)
      print s }')
  [ -n "$rps" ] && echo "$rps ${non2xx:-0} ${errs:-0} ${p99:--}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "TarnWell benchmarks ($(date '+%Y-%m-%d %H:%M'), $(nproc) CPUs, build $BUILD_DIR)"

# --- build -----------------------------------------------------------------
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$tmp/configure.log" 2>&1 ||
    note "configuring $BUILD_DIR failed (see above); going on with what exists"
fi
# shellcheck disable=SC2086
if ! cmake --build "$BUILD_DIR" -j "$(nproc)" --target tarnwell conn_bench $micro $table_targets >"$tmp/build.log" 2>&1; then
  tail -n 20 "$tmp/build.log"
  note "building the benchmarks failed; going on with what exists"
fi
btype=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null)
case "$btype" in
  Release | RelWithDebInfo) ;;
  *) note "note: build type '${btype:-none}' is not optimised; figures will be low" ;;
esac

# The wiki's text is Latin-1; a UTF-8 German locale works as well.
lang=C
for want in de_DE.iso88591:de_DE.ISO-8859-1 de_DE.utf8:de_DE.UTF-8; do
  if locale -a 2>/dev/null | grep -qix "${want%%:*}"; then
    lang=${want#*:}
    break
  fi
done

# --- 1. HTTP throughput ----------------------------------------------------
echo
echo "HTTP: requests/s, wrk -t1 -d$duration, one request per connection, best of 3 runs"
http_ok=1
for tool in wrk nginx curl; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    note "skipped: $tool is not installed (scripts/bootstrap installs it)"
    http_ok=0
  fi
done
[ -x "$BUILD_DIR/tarnwell" ] || { note "skipped: no $BUILD_DIR/tarnwell"; http_ok=0; }

if [ "$http_ok" = 1 ]; then
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  home=$tmp/home
  files=$tmp/files
  pages=$tmp/pages
  mkdir -p "$home/.tarnwell" "$files" "$pages" "$tmp/nginx"
  # nginx's workers may run as nobody when started by root.
  chmod 755 "$tmp" "$files"
  cp "$repo/Files/twhtml.css" "$files/twhtml.css"
  chmod 644 "$files/twhtml.css"
  size=$(wc -c <"$files/twhtml.css")

  # A page of about 20 KiB of everyday markup.
  {
    echo "Eine Seite für den Lasttest, mit Verweisen auf StartPage und WikiAdmin."
    for i in $(seq 40); do
      cat <<EOF
== Abschnitt $i
Ein Absatz mit ''kursivem'' und '''fettem''' Text, einem Verweis auf StartPage
und auf NochNichtDa; dazu eine Adresse http://www.example.org/seite$i.
 * erster Punkt
 * zweiter Punkt
||Sorte|Menge|
|Äpfel|$i|

EOF
    done
  } | iconv -f UTF-8 -t ISO-8859-1 >"$pages/BenchPage.wik" 2>/dev/null ||
    cp /dev/null "$pages/BenchPage.wik"
  printf 'title: Bench Page\nowner: WikiAdmin\nprivate: no\nhidden: no\ntime: 1700000000\n' \
    >"$pages/BenchPage.met"
  # 3,000 small pages for the backup, and a file too large for the socket
  # buffers for the clients that never read.
  backup_pages=3000
  for i in $(seq "$backup_pages"); do
    printf 'Seite %s der Sicherung, mit etwas Text und einem Verweis auf BenchPage.\n' "$i" \
      >"$pages/SicherungSeite$i.wik"
    printf 'title: Sicherung %s\nowner: WikiAdmin\nprivate: no\nhidden: no\ntime: 1700000000\n' \
      "$i" >"$pages/SicherungSeite$i.met"
  done
  head -c 4194304 /dev/zero >"$files/big.bin"

  password=bench$$
  tw_port=$(free_port)
  ng_port=$(free_port)
  [ "$ng_port" = "$tw_port" ] && ng_port=$((tw_port + 1))
  cat >"$home/.tarnwell/bench.ini" <<INI
[General]
description=TarnWell benchmark
hostname=localhost
port=$tw_port
initialpassword=$password

[Files]
pagedir=$pages
filedir=$files
imagedir=$repo/Images
accesslog=$tmp/access.log
errorlog=$tmp/error.log

[Administration]
admin=WikiAdmin
INI

  (
    export HOME=$home LANG=$lang LC_ALL=$lang TARNWELL_FOREGROUND=1
    exec "$BUILD_DIR/tarnwell" bench </dev/null >"$tmp/tarnwell.out" 2>&1
  ) &
  tw_pid=$!

  user_line=
  [ "$(id -u)" = 0 ] && user_line="user nobody nogroup;"
  write_nginx_conf() {
    cat >"$tmp/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $tmp/nginx/access.log;
  $1
  types { text/css css; }
  default_type application/octet-stream;
  # One request per connection, as TarnWell answers HTTP/1.0.
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$ng_port;
    location /Files/ { alias $files/; }
  }
}
CONF
  }
  temps="client_body_temp_path $tmp/nginx/body;"
  for t in proxy fastcgi uwsgi scgi; do temps="$temps ${t}_temp_path $tmp/nginx/$t;"; done
  write_nginx_conf "$temps"
  if ! "$nginx_bin" -t -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" >/dev/null 2>&1; then
    # A smaller nginx build lacks some of the proxy modules.
    write_nginx_conf "client_body_temp_path $tmp/nginx/body;"
  fi
  "$nginx_bin" -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" \
    </dev/null >"$tmp/nginx/stdout" 2>&1 &
  ng_pid=$!

  tw=http://127.0.0.1:$tw_port
  ng=http://127.0.0.1:$ng_port
  if ! wait_http "$tw/Files/twhtml.css"; then
    note "tarnwell did not start:"
    sed 's/^/    /' "$tmp/tarnwell.out" "$tmp/error.log" 2>/dev/null | tail -n 10
    http_ok=0
  fi
  if ! wait_http "$ng/Files/twhtml.css"; then
    note "nginx did not start:"
    sed 's/^/    /' "$tmp/nginx/stdout" "$tmp/nginx/error.log" 2>/dev/null | tail -n 10
    ng_pid_dead=1
  fi
fi

if [ "$http_ok" = 1 ]; then
  # Log in through the form; the two login cookies go to wrk as a header.
  curl -s -o /dev/null -D "$tmp/login.head" --max-time 10 \
    --data "username=WikiAdmin&password=$password" "$tw/Wiki/StartPage"
  cookie=$(tr -d '\r' <"$tmp/login.head" | awk 'tolower($1) == "set-cookie:" {
      sub(/^[^:]*: */, ""); sub(/;.*/, ""); if ($0 !~ /=expired$/) c = c (c ? "; " : "") $0 }
      END { print c }')
  curl -s -o "$tmp/page.html" --max-time 10 -H "Cookie: $cookie" "$tw/Wiki/BenchPage"
  page_size=$(wc -c <"$tmp/page.html")
  if [ -z "$cookie" ] || ! grep -q "Abschnitt 40" "$tmp/page.html"; then
    note "warning: the login did not take; the page figure measures the login page"
  fi

  printf '  %-44s %12s %8s %8s %9s\n' "case" "requests/s" "non-2xx" "errors" "p99 ms"
  show() { printf '  %-44s %12s %8s %8s %9s\n' "$1" "$2" "$3" "$4" "$5"; }
  # The static file: three runs each, taking turns, and the best run of
  # each counts, so a busy moment of the machine does not decide the ratio.
  keep_best() { # url, variable prefix: one run, kept when it is the best yet
    local r n e p cur
    read -r r n e p < <(run_wrk "$1")
    cur=${2}_static
    if [ -n "${r:-}" ] && awk -v a="$r" -v b="${!cur:-0}" 'BEGIN { exit !(a > b) }'; then
      printf -v "${2}_static" '%s' "$r"
      printf -v "${2}_n" '%s' "$n"
      printf -v "${2}_e" '%s' "$e"
      printf -v "${2}_p" '%s' "$p"
    fi
  }
  ng_static=
  tw_static=
  for _ in 1 2 3; do
    [ -z "${ng_pid_dead:-}" ] && keep_best "$ng/Files/twhtml.css" ng
    keep_best "$tw/Files/twhtml.css" tw
  done
  if [ -z "${ng_pid_dead:-}" ]; then
    show "nginx, static file ($size bytes), -c256" "${ng_static:-failed}" "${ng_n:--}" "${ng_e:--}" "${ng_p:--}"
  fi
  show "tarnwell, static file ($size bytes), -c256" "${tw_static:-failed}" "${tw_n:--}" "${tw_e:--}" "${tw_p:--}"
  # The page at three concurrencies, best of three rounds each as above.
  declare -A page_rps page_line
  for _ in 1 2 3; do
    for c in 8 64 256; do
      conns=$c
      read -r rps pn pe pp < <(run_wrk -H "Cookie: $cookie" "$tw/Wiki/BenchPage")
      if [ -n "${rps:-}" ] && awk -v a="$rps" -v b="${page_rps[$c]:-0}" 'BEGIN { exit !(a > b) }'; then
        page_rps[$c]=$rps
        page_line[$c]="$rps ${pn:--} ${pe:--} ${pp:--}"
      fi
    done
  done
  for c in 8 64 256; do
    read -r rps pn pe pp <<<"${page_line[$c]:-failed - - -}"
    show "tarnwell, rendered page ($page_size bytes), -c$c" "$rps" "$pn" "$pe" "$pp"
  done
  conns=256
  echo
  if [ -n "$ng_static" ] && [ -n "${tw_static:-}" ]; then
    note "tarnwell static / nginx static:  $(ratio "$tw_static" "$ng_static")"
  fi
  if [ -n "$ng_static" ] && [ -n "${page_rps[8]:-}" ]; then
    note "tarnwell page   / nginx static:  $(ratio "${page_rps[8]}" "$ng_static")"
  fi

  echo
  echo "Many clients at once: the three targets"
  holds() { if awk "BEGIN { exit !($1) }"; then echo holds; else echo MISSED; fi; }
  # 1. Page views beside trickling senders and non-readers.
  if [ -x "$BUILD_DIR/conn_bench" ]; then
    timeout 300 "$BUILD_DIR/conn_bench" "$tw_port" "$cookie" trickle 1000 50 "$trickle_secs"
  else
    note "skipped: conn_bench was not built"
  fi
  # 2. Static file against nginx at -c256, with its p99; page views scale.
  if [ -n "$ng_static" ] && [ -n "${tw_static:-}" ]; then
    r=$(ratio "$tw_static" "$ng_static")
    note "static -c256: tarnwell/nginx $r (>= 0.9: $(holds "$r >= 0.9")), tarnwell p99 ${tw_p:--} ms (< 10 ms: $(holds "${tw_p:-999} < 10"))"
  fi
  r64=$(ratio "${page_rps[64]:-0}" "${page_rps[8]:-0}")
  r256=$(ratio "${page_rps[256]:-0}" "${page_rps[8]:-0}")
  note "page views: -c64/-c8 $r64, -c256/-c8 $r256 (no lower than -c8, within 5 %: $(holds "${r64/-/0} >= 0.95 && ${r256/-/0} >= 0.95"))"
  # 3. The backup read slowly while others are served.
  if [ -x "$BUILD_DIR/conn_bench" ]; then
    # Members: every page with text (the 3,000, the bench page, the admin's home page if it has text).
    members=$(find "$pages" -maxdepth 1 -name '*.wik' -size +0 | wc -l)
    timeout 300 "$BUILD_DIR/conn_bench" "$tw_port" "$cookie" backup "$backup_rate" "$members"
  fi
fi
stop "$tw_pid"
stop "$ng_pid"
tw_pid=
ng_pid=

# --- 2. micro-benchmarks ---------------------------------------------------
echo
echo "Micro-benchmarks: best of several runs; ratio = time / reference time (lower is better)"
for b in $micro; do
  if [ -x "$BUILD_DIR/$b" ]; then
    LANG=$lang LC_ALL=$lang timeout 300 "$BUILD_DIR/$b" || note "$b ended with status $?"
  else
    note "skipped: $b was not built"
  fi
done

# --- 3. the performance table ----------------------------------------------
if command -v python3 >/dev/null; then
  TW_BENCH_LANG=$lang timeout 3600 python3 "$repo/bench/figures.py" "$BUILD_DIR" ||
    note "the performance table ended with status $?"
else
  note "skipped: the performance table needs python3"
fi
exit 0
