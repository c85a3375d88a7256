#!/usr/bin/env python3
"""The performance table: every figure against a reference that serves or
processes the same bytes, measured in the same run, as the median of at least
three runs with their minimum and maximum, and whether its target holds.

Called by bench/run.sh with the build directory; never fails (exit 0).
BENCH_QUICK=1 makes short runs and smaller wikis (said on each line);
BENCH_PARTS (page_views, rendering, ten_thousand, many_pages, comma-separated)
runs only some parts.
"""
import http.client
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUICK = os.environ.get("BENCH_QUICK", "0") == "1"
RUNS = 3
LANG = os.environ.get("TW_BENCH_LANG", "C")
TMP = tempfile.mkdtemp(prefix="tw-figures.")
children = []


def note(s):
    print("  " + s, flush=True)


def have(tool):
    return shutil.which(tool) or os.path.exists("/usr/sbin/" + tool)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_port(port, proc, limit=600.0):
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            time.sleep(0.002)
    return False


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def summary(values):
    """median, min, max of a list of numbers."""
    return statistics.median(values), min(values), max(values)


def line(name, values, unit, target, holds):
    """One line of the table: median [min..max], the target, holds or not."""
    med, lo, hi = summary(values)
    fmt = "%.2f" if unit in ("x", "x nginx", "x cmark") else "%.1f"
    s = ("%-46s " + fmt + " %s [" + fmt + " .. " + fmt + "]") % (name, med, unit, lo, hi)
    verdict = "holds" if holds(med) else "MISSED"
    note("%-86s target %-14s %s" % (s, target, verdict))


# --- page files ------------------------------------------------------------

BLOCK = (
    "== Abschnitt %d\n"
    "Ein Absatz mit ''kursivem'' und '''fettem''' Text, einem Verweis auf StartPage\n"
    "und auf NochNichtDa; dazu eine Adresse http://www.example.org/seite%d.\n"
    " * erster Punkt mit \xc4pfeln\n"
    " * zweiter Punkt\n"
    "||Sorte|Menge|\n"
    "|\xc4pfel|%d|\n"
    "\n"
)
# The same content as Markdown, for cmark.
MD_BLOCK = (
    "## Abschnitt %d\n\n"
    "Ein Absatz mit *kursivem* und **fettem** Text, einem Verweis auf [StartPage](/Wiki/StartPage)\n"
    "und auf NochNichtDa; dazu eine Adresse <http://www.example.org/seite%d>.\n\n"
    "* erster Punkt mit \xc4pfeln\n"
    "* zweiter Punkt\n\n"
    "| Sorte | Menge |\n"
    "| --- | --- |\n"
    "| \xc4pfel | %d |\n"
    "\n"
)


def markup(size, block=BLOCK):
    out, i = [], 0
    total = 0
    while total < size:
        i += 1
        b = block % (i, i, i)
        out.append(b)
        total += len(b)
    return "".join(out)


def write_page(pages, name, text, title=None):
    with open(os.path.join(pages, name + ".wik"), "wb") as f:
        f.write(text.encode("latin-1"))
    with open(os.path.join(pages, name + ".met"), "w") as f:
        f.write("title: %s\nowner: WikiAdmin\nprivate: no\nhidden: no\ntime: 1700000000\n"
                % (title or name))


def small_pages(pages, n):
    for i in range(n):
        write_page(pages, "FigurSeite%d" % i,
                   "Seite %d mit etwas Text, einem Verweis auf StartPage und FigurSeite%d.\n"
                   "Noch eine Zeile, damit die Seite nach einer Seite aussieht.\n"
                   % (i, (i + 1) % n))


# --- a wiki of its own -----------------------------------------------------

class Wiki:
    def __init__(self, name, pages):
        self.name = name
        self.pages = pages
        self.home = os.path.join(TMP, name + "-home")
        self.port = free_port()
        self.password = "figures%d" % os.getpid()
        self.proc = None
        self.cookie = ""
        os.makedirs(os.path.join(self.home, ".tarnwell"), exist_ok=True)
        os.makedirs(pages, exist_ok=True)
        with open(os.path.join(self.home, ".tarnwell", name + ".ini"), "w") as f:
            f.write("[General]\ndescription=TarnWell figures\nhostname=localhost\n"
                    "port=%d\ninitialpassword=%s\n\n[Files]\npagedir=%s\nfiledir=%s\n"
                    "imagedir=%s\naccesslog=%s\nerrorlog=%s\n\n[Administration]\n"
                    "admin=WikiAdmin\n"
                    % (self.port, self.password, pages, os.path.join(REPO, "Files"),
                       os.path.join(REPO, "Images"), os.path.join(TMP, name + "-access.log"),
                       os.path.join(TMP, name + "-error.log")))

    def start(self):
        """Starts the wiki; returns the seconds until it listens, or None."""
        env = dict(os.environ, HOME=self.home, LANG=LANG, LC_ALL=LANG, TARNWELL_FOREGROUND="1")
        log = os.path.join(TMP, self.name + ".out")
        # The socket listens before the pages are read: the wiki is ready
        # when it says it started.
        with open(log, "wb") as out:
            t0 = time.monotonic()
            self.proc = subprocess.Popen([os.path.join(BUILD, "tarnwell"), self.name], env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        children.append(self.proc)
        while time.monotonic() - t0 < 600:
            with open(log, "rb") as f:
                if b"TarnWell started" in f.read():
                    return time.monotonic() - t0
            if self.proc.poll() is not None:
                break
            time.sleep(0.001)
        note("the wiki %s did not start" % self.name)
        return None

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for ln in f:
                if ln.startswith("VmRSS:"):
                    return int(ln.split()[1]) * 1024
        return 0

    def stop(self):
        if self.proc:
            stop(self.proc)
            self.proc = None

    def request(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        cookies = [v for k, v in r.getheaders() if k.lower() == "set-cookie"]
        c.close()
        return r.status, data, cookies

    def login(self):
        body = urllib.parse.urlencode({"username": "WikiAdmin", "password": self.password})
        _, _, cookies = self.request("POST", "/Wiki/StartPage", body)
        self.cookie = "; ".join(c.split(";")[0] for c in cookies
                                if not c.split(";")[0].endswith("=expired"))
        return bool(self.cookie)

    def timed(self, method, path, body=None):
        t0 = time.perf_counter()
        status, data, _ = self.request(method, path, body)
        return (time.perf_counter() - t0) * 1000.0, status, data


# --- 1. page views against nginx -----------------------------------------

def nginx_start(root, port, close_port):
    """nginx serving root under /Wiki/ on port; on close_port the same files
    go out without a Content-Length, ending at the close like the wiki's
    answers (an SSI pass over a file without SSI commands, chunked off)."""
    conf_dir = os.path.join(TMP, "nginx")
    os.makedirs(conf_dir, exist_ok=True)
    user = "user nobody nogroup;" if os.getuid() == 0 else ""
    temps = " ".join("%s_temp_path %s/%s;" % (t, conf_dir, t)
                     for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    conf = os.path.join(conf_dir, "nginx.conf")

    def write(t):
        with open(conf, "w") as f:
            f.write("%s\nworker_processes 1;\ndaemon off;\npid %s/nginx.pid;\n"
                    "error_log %s/error.log;\nevents { worker_connections 4096; }\n"
                    "http {\n  access_log off;\n  %s\n  default_type text/html;\n"
                    "  keepalive_timeout 0;\n  server {\n    listen 127.0.0.1:%d;\n"
                    "    location /Wiki/ { alias %s/; }\n  }\n  server {\n    listen 127.0.0.1:%d;\n"
                    "    location /Wiki/ { ssi on; chunked_transfer_encoding off; alias %s/; }\n"
                    "  }\n}\n"
                    % (user, conf_dir, conf_dir, t, port, root, close_port, root))

    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    write(temps)
    if subprocess.run([nginx, "-t", "-e", conf_dir + "/error.log", "-p", conf_dir, "-c", conf],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        write("client_body_temp_path %s/body;" % conf_dir)
    p = subprocess.Popen([nginx, "-e", conf_dir + "/error.log", "-p", conf_dir, "-c", conf],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    children.append(p)
    return p if wait_port(port, p, 10) else None


def ab_rps(url, cookie, n):
    cmd = ["ab", "-q", "-c", "8", "-n", str(n), "-s", "60"]
    if cookie:
        cmd += ["-H", "Cookie: " + cookie]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, timeout=300).stdout
    m = re.search(r"Requests per second:\s+([\d.]+)", out)
    # A length that differs from the first answer's is no failure: the
    # footer's time may change its width.
    failed = re.search(r"Connect: (\d+), Receive: (\d+), Length: \d+, Exceptions: (\d+)", out)
    non2xx = re.search(r"Non-2xx responses:\s+(\d+)", out)
    if non2xx or (failed and sum(int(v) for v in failed.groups()) > 0):
        note("warning: ab saw failed or non-2xx answers at %s" % url)
    return float(m.group(1)) if m else 0.0


def wrk_rps(url, cookie, secs):
    cmd = ["wrk", "-t1", "-c64", "-d%ds" % secs]
    if cookie:
        cmd += ["-H", "Cookie: " + cookie]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, timeout=300).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return float(m.group(1)) if m else 0.0


def page_views():
    print("\nPage views: logged in, an 11 KB page, one request per connection;"
          " nginx (1 worker, no access log) serves the identical bytes as a file")
    for tool in ("ab", "wrk", "nginx"):
        if not have(tool):
            note("skipped: %s is not installed (scripts/bootstrap installs it)" % tool)
            return
    pages = os.path.join(TMP, "view-pages")
    wiki = Wiki("views", pages)
    write_page(pages, "ElfKiloSeite", markup(2300), "Elf Kilo Seite")
    if wiki.start() is None:
        return
    try:
        if not wiki.login():
            note("skipped: the login did not take")
            return
        status, body, _ = wiki.request("GET", "/Wiki/ElfKiloSeite")
        if status != 200 or b"Abschnitt" not in body:
            note("skipped: the page did not come (status %d)" % status)
            return
        root = os.path.join(TMP, "static")
        os.makedirs(root, exist_ok=True)
        os.chmod(TMP, 0o755)
        os.chmod(root, 0o755)
        with open(os.path.join(root, "ElfKiloSeite"), "wb") as f:
            f.write(body)
        os.chmod(os.path.join(root, "ElfKiloSeite"), 0o644)
        ng_port, close_port = free_port(), free_port()
        ng = nginx_start(root, ng_port, close_port)
        if not ng:
            note("skipped: nginx did not start")
            return
        tw_url = "http://127.0.0.1:%d/Wiki/ElfKiloSeite" % wiki.port
        ng_url = "http://127.0.0.1:%d/Wiki/ElfKiloSeite" % ng_port
        close_url = "http://127.0.0.1:%d/Wiki/ElfKiloSeite" % close_port
        # An answer that ends at the close makes wrk connect twice after it
        # (it reconnects on the end of the answer and again on the end of
        # the input); the wiki logs each connection that sent nothing.
        out_log = os.path.join(TMP, wiki.name + ".out")

        def empty_connections():
            with open(out_log, "rb") as f:
                return f.read().count(b"Invalid request path ''")
        n = 2000 if QUICK else 20000
        secs = 1 if QUICK else 5
        ab, wr, wc = [], [], []
        ab_tw, ab_ng, wr_tw, wr_ng, wr_close, extra = [], [], [], [], [], []
        # Each run measures both, one after the other: the ratio of a run is
        # taken under the same load of the machine.
        for _ in range(RUNS):
            a_ng = ab_rps(ng_url, "", n)
            a_tw = ab_rps(tw_url, wiki.cookie, n)
            w_ng = wrk_rps(ng_url, "", secs)
            w_close = wrk_rps(close_url, "", secs)
            before = empty_connections()
            w_tw = wrk_rps(tw_url, wiki.cookie, secs)
            if w_tw:
                extra.append((empty_connections() - before) / (w_tw * secs))
            ab_tw.append(a_tw)
            ab_ng.append(a_ng)
            wr_tw.append(w_tw)
            wr_ng.append(w_ng)
            ab.append(a_tw / a_ng if a_ng else 0.0)
            wr.append(w_tw / w_ng if w_ng else 0.0)
            wr_close.append(w_close)
            wc.append(w_tw / w_close if w_close else 0.0)
        note("page of %d bytes; ab -c8: tarnwell %.0f/s, nginx %.0f/s; wrk -c64: tarnwell %.0f/s,"
             " nginx %.0f/s (medians)" % (len(body), statistics.median(ab_tw),
                                          statistics.median(ab_ng), statistics.median(wr_tw),
                                          statistics.median(wr_ng)))
        line("page view, ab -c8, tarnwell / nginx", ab, "x", ">= 0.7", lambda v: v >= 0.7)
        line("page view, wrk -c64, tarnwell / nginx", wr, "x", ">= 0.7", lambda v: v >= 0.7)
        note("wrk -c64 opened %.2f connections that sent nothing per answer of the wiki; nginx"
             " with its answer ending at the close too: %.0f/s (medians)"
             % (statistics.median(extra) if extra else 0.0, statistics.median(wr_close)))
        line("page view, wrk -c64, / nginx, close-delimited", wc, "x", ">= 0.7",
             lambda v: v >= 0.7)
        stop(ng)
    finally:
        wiki.stop()


# --- 2. rendering against cmark -------------------------------------------

def rendering():
    print("\nMarkup to screen HTML, a 2 MB page, against cmark on the same content as Markdown")
    helper = os.path.join(BUILD, "table_bench")
    if not have("cmark") or not os.path.exists(helper):
        note("skipped: cmark or %s is missing" % helper)
        return
    size = 2 * 1024 * 1024
    wik = os.path.join(TMP, "big.wik")
    md = os.path.join(TMP, "big.md")
    empty = os.path.join(TMP, "empty.md")
    text = markup(size)
    with open(wik, "wb") as f:
        f.write(text.encode("latin-1"))
    # cmark reads UTF-8; the same characters, so its input is a little longer.
    with open(md, "wb") as f:
        f.write(markup(size, MD_BLOCK).encode("utf-8"))
    open(empty, "w").close()
    reps = RUNS if QUICK else 5
    env = dict(os.environ, LANG=LANG, LC_ALL=LANG)
    out = subprocess.run([helper, "render", wik, str(reps)], capture_output=True, text=True,
                         env=env, timeout=600).stdout.split()
    tw_ms = [float(v) for v in out]
    if len(tw_ms) < reps:
        note("skipped: the renderer failed")
        return

    def cmark_ms(path):
        t0 = time.perf_counter()
        with open(os.devnull, "wb") as null:
            subprocess.run(["cmark", path], stdout=null, check=False)
        return (time.perf_counter() - t0) * 1000.0

    ratios, tw_mbs, cm_mbs = [], [], []
    for ms in tw_ms:
        # cmark's own start-up is not part of its rendering.
        cm = max(cmark_ms(md) - cmark_ms(empty), 0.001)
        tw_rate = len(text) / 1e6 / (ms / 1000.0)
        cm_rate = os.path.getsize(md) / 1e6 / (cm / 1000.0)
        tw_mbs.append(tw_rate)
        cm_mbs.append(cm_rate)
        ratios.append(tw_rate / cm_rate)
    note("tarnwell %.1f MB/s, cmark %.1f MB/s (medians)"
         % (statistics.median(tw_mbs), statistics.median(cm_mbs)))
    line("screen HTML MB/s, tarnwell / cmark", ratios, "x", ">= 2", lambda v: v >= 2)


# --- 3. a wiki of many pages: memory and start-up -------------------------

def many_pages():
    n = 10000 if QUICK else 100000
    print("\nMemory and start-up with %d pages%s" % (n, " (quick run: fewer pages)" if QUICK else ""))
    helper = os.path.join(BUILD, "table_bench")
    empty = Wiki("empty", os.path.join(TMP, "empty-pages"))
    pages = os.path.join(TMP, "many-pages")
    full = Wiki("many", pages)
    small_pages(pages, n)
    per_page, startup, start_ms, read_ms, empty_ms = [], [], [], [], []
    for _ in range(RUNS):
        secs = empty.start()
        if secs is None:
            return
        empty_ms.append(secs * 1000.0)
        base = empty.rss()
        empty.stop()
        shutil.rmtree(empty.pages)
        os.makedirs(empty.pages)
        secs = full.start()
        if secs is None:
            return
        per_page.append((full.rss() - base) / n)
        full.stop()
        ref = subprocess.run([helper, "read", pages, "1"], capture_output=True,
                             text=True).stdout.split()
        if ref:
            startup.append(secs * 1000.0 / float(ref[0]))
            start_ms.append(secs * 1000.0)
            read_ms.append(float(ref[0]))
    line("resident memory beyond an empty wiki", per_page, "bytes/page", "< 1024",
         lambda v: v < 1024)
    if startup:
        note("start-up %.0f ms (an empty wiki %.0f ms), reading the files %.0f ms (medians)"
             % (statistics.median(start_ms), statistics.median(empty_ms),
                statistics.median(read_ms)))
        line("start-up / reading the page files", startup, "x", "<= 1.2", lambda v: v <= 1.2)
    shutil.rmtree(pages, ignore_errors=True)


# --- 4. directives, search and saves at 10,000 pages ---------------------

def ten_thousand():
    n = 2000 if QUICK else 10000
    print("\nDirectives, search and saves at %d pages%s" % (n, " (quick run: fewer pages)" if QUICK else ""))
    pages = os.path.join(TMP, "ten-pages")
    wiki = Wiki("ten", pages)
    small_pages(pages, n)
    write_page(pages, "PlattenSeite", "[DiskUsage]\n" * 100)
    write_page(pages, "SpeicherSeite", "[PageCount] [MainMemory]\n" * 5000)
    write_page(pages, "LeereSeite", "Nichts.\n")
    write_page(pages, "SpeicherBench", "Erste Fassung.\n")
    if wiki.start() is None:
        return
    try:
        if not wiki.login():
            note("skipped: the login did not take")
            return
        empty = [wiki.timed("GET", "/Wiki/LeereSeite")[0] for _ in range(RUNS)]
        for path, name, limit in (("/Wiki/PlattenSeite", "a page of 100 [DiskUsage]", 50),
                                  ("/Wiki/SpeicherSeite", "5,000 lines [PageCount] [MainMemory]",
                                   30)):
            times = []
            for _ in range(RUNS):
                ms, status, _ = wiki.timed("GET", path)
                times.append(ms)
            line(name, times, "ms", "< %d ms" % limit, lambda v, lim=limit: v < lim)
        note("(an almost empty page takes %.1f ms)" % statistics.median(empty))

        # Full-text search against grep over the same page texts.
        ratios = []
        body = urllib.parse.urlencode({"tarnwell-search": "Zeile", "fullsearch": "1"})
        for _ in range(RUNS):
            ms, status, data = wiki.timed("POST", "/Search/", body)
            t0 = time.perf_counter()
            subprocess.run(["grep", "-rli", "--include=*.wik", "Zeile", pages],
                           stdout=subprocess.DEVNULL)
            ref = (time.perf_counter() - t0) * 1000.0
            ratios.append(ms / ref)
        line("full-text search / grep -rli", ratios, "x", "<= 1", lambda v: v <= 1)

        save(wiki)
    finally:
        wiki.stop()


def hidden_fields(html):
    fields = {}
    for m in re.finditer(rb'<input type="hidden" name="([a-z]+)" value="([^"]*)">', html):
        fields[m.group(1).decode()] = m.group(2).decode("latin-1")
    m = re.search(rb'name="title" value="([^"]*)"', html)
    if m:
        fields["title"] = m.group(1).decode("utf-8")
    return fields


def save(wiki):
    """One save through the form against the same ci on a copy alone."""
    if not have("ci"):
        note("skipped: rcs is not installed")
        return
    ref_dir = os.path.join(TMP, "ci-alone")
    os.makedirs(ref_dir, exist_ok=True)
    ref_file = os.path.join(ref_dir, "SpeicherBench.wik")
    with open(ref_file, "w") as f:
        f.write("Erste Fassung.\n")
    subprocess.run(["rcs", "-q", "-i", "-ko", "-t-SpeicherBench", ref_file],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ratios, saves, alone = [], [], []
    for i in range(RUNS * 2):
        _, form, _ = wiki.request("GET", "/Edit/SpeicherBench")
        fields = hidden_fields(form)
        fields["text"] = "Fassung %d.\n" % i
        body = urllib.parse.urlencode(fields, encoding="latin-1")
        ms, status, _ = wiki.timed("POST", "/Save/", body)
        if status != 200:
            note("warning: a save answered %d" % status)
        t0 = time.perf_counter()
        with open(ref_file, "w") as f:
            f.write("Fassung %d.\n" % i)
        subprocess.run(["ci", "-q", "-l", "-t-SpeicherBench", "-muser: WikiAdmin", ref_file],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ref = (time.perf_counter() - t0) * 1000.0
        if i == 0:
            continue  # the first save of a run also prepares the RCS file
        saves.append(ms)
        alone.append(ref)
        ratios.append(ms / ref)
    note("save %.1f ms, ci alone %.1f ms (medians)"
         % (statistics.median(saves), statistics.median(alone)))
    line("one save / the same ci alone", ratios, "x", "<= 1.2", lambda v: v <= 1.2)


def main():
    print("\nThe performance table (%s runs each; the machine's load makes figures noisy)" % RUNS)
    try:
        # BENCH_PARTS=rendering,ten_thousand runs only those parts.
        only = [p for p in os.environ.get("BENCH_PARTS", "").split(",") if p]
        for part in (page_views, rendering, ten_thousand, many_pages):
            if only and part.__name__ not in only:
                continue
            try:
                part()
            except Exception as e:  # a benchmark never fails the build
                note("%s failed: %s" % (part.__name__, e))
    finally:
        for p in children:
            stop(p)
        shutil.rmtree(TMP, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
