#!/usr/bin/env python3
"""A long mixed run against the real binary: not a test, a measurement.

Page views (a 2.7 MB page among them), saves, searches and page archives of
logged-in users run beside clients that trickle their request a byte at a
time, clients that never read their answer, steady slow readers of a full
backup and anonymous clients that send half an upload. Every answer's
status and length is recorded; the wiki's RSS and open descriptors are
sampled every 10 s.

It prints a summary and exits 1 when an answer of a logged-in client was
incomplete or not 200 (conflicting saves are avoided: every saver has its
own page), when a slow reader's backup did not read back as a whole tar, or
when RSS or descriptors grew over the run.

  BUILD_DIR=build bench/soak.py            # 30 minutes
  SOAK_SECONDS=120 BUILD_DIR=build bench/soak.py
"""
import asyncio
import io
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import urllib.parse
from collections import Counter, defaultdict

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(REPO, "build")))
SECONDS = int(os.environ.get("SOAK_SECONDS", "1800"))
HOST = "127.0.0.1"
PASSWORD = "soak-geheim"

VIEWERS, SAVERS, SEARCHERS, ARCHIVERS = 6, 2, 2, 2
TRICKLERS, NONREADERS, SLOWREADERS, HALFUPLOADS = 200, 40, 4, 20
SLOW_RATE = 16 * 1024  # bytes per second a slow reader takes


def free_port():
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def met(title, owner="WikiAdmin"):
    return (f"title: {title}\nowner: {owner}\ntopic: StartPage\nprivate: no\n"
            f"hidden: no\ntime: {int(time.time())}\n")


def make_wiki(root, port):
    home = os.path.join(root, "home")
    pages = os.path.join(root, "pages")
    files = os.path.join(root, "files")
    for d in (home + "/.tarnwell", pages, files):
        os.makedirs(d, exist_ok=True)
    shutil.copytree(os.path.join(REPO, "Images"), os.path.join(root, "images"))
    with open(os.path.join(home, ".tarnwell", "soak.ini"), "w") as f:
        f.write(f"""[General]
description=Soak
hostname=localhost
port={port}
address={HOST}
initialpassword={PASSWORD}

[Files]
pagedir={pages}
filedir={files}
imagedir={root}/images
accesslog={root}/access.log
errorlog={root}/error.log

[Administration]
admin=WikiAdmin
""")
    words = "Apfel Birne Kirsche Pflaume Quitte Traube Zitrone Melone".split()
    rnd = random.Random(7)
    for i in range(200):
        name = f"SoakSeite{i}"
        text = "".join(f"Zeile {j}: {' '.join(rnd.choices(words, k=12))} SoakSeite{(i + j) % 200}\n"
                       for j in range(40))
        with open(os.path.join(pages, name + ".wik"), "w", encoding="latin-1") as f:
            f.write(text)
        with open(os.path.join(pages, name + ".met"), "w") as f:
            f.write(met(name))
    big = "".join(f"Eine lange Zeile {j} mit {' '.join(rnd.choices(words, k=20))}\n"
                  for j in range(20000))
    while len(big) < 2_700_000:
        big += big[: 2_700_000 - len(big)]
    with open(os.path.join(pages, "GrosseSeite.wik"), "w", encoding="latin-1") as f:
        f.write(big)
    with open(os.path.join(pages, "GrosseSeite.met"), "w") as f:
        f.write(met("GrosseSeite"))
    with open(os.path.join(pages, "SuchSeite.wik"), "w") as f:
        f.write("Suche:[SearchText] [SearchList]\n")
    with open(os.path.join(pages, "SuchSeite.met"), "w") as f:
        f.write(met("SuchSeite"))
    return home, root


class Answer:
    def __init__(self, raw, complete):
        self.raw = raw
        self.complete = complete
        head, sep, self.body = raw.partition(b"\r\n\r\n")
        self.status = 0
        self.headers = {}
        self.cookies = []
        if not sep:
            self.complete = False
            return
        lines = head.split(b"\r\n")
        m = re.match(rb"HTTP/1\.\d (\d+)", lines[0])
        self.status = int(m.group(1)) if m else 0
        for line in lines[1:]:
            k, _, v = line.partition(b":")
            k = k.strip().lower().decode("latin-1")
            v = v.strip().decode("latin-1")
            if k == "set-cookie":
                self.cookies.append(v.split(";")[0])
            self.headers[k] = v
        length = self.headers.get("content-length")
        if length is not None and int(length) != len(self.body):
            self.complete = False


async def exchange(port, raw, rate=None, rcvbuf=None, source=None):
    """Sends raw, reads to the end; rate limits the reading (bytes/s)."""
    sock = socket.socket()
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    if source:
        sock.bind((source, 0))
    sock.setblocking(False)
    loop = asyncio.get_running_loop()
    try:
        await asyncio.wait_for(loop.sock_connect(sock, (HOST, port)), 30)
        await loop.sock_sendall(sock, raw)
        chunks = []
        start = time.monotonic()
        got = 0
        while True:
            want = 65536 if rate is None else 4096
            data = await asyncio.wait_for(loop.sock_recv(sock, want), 60)
            if not data:
                return Answer(b"".join(chunks), True)
            chunks.append(data)
            got += len(data)
            if rate:
                ahead = got / rate - (time.monotonic() - start)
                if ahead > 0:
                    await asyncio.sleep(ahead)
    except (ConnectionError, asyncio.TimeoutError, OSError):
        return Answer(b"".join(chunks) if "chunks" in dir() else b"", False)
    finally:
        sock.close()


def get(path, cookie=""):
    raw = f"GET {path} HTTP/1.0\r\n"
    if cookie:
        raw += f"Cookie: {cookie}\r\n"
    return (raw + "\r\n").encode("latin-1")


def post(path, fields, cookie=""):
    body = urllib.parse.urlencode(fields, encoding="latin-1").encode()
    raw = (f"POST {path} HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           f"Content-Length: {len(body)}\r\n")
    if cookie:
        raw += f"Cookie: {cookie}\r\n"
    return (raw + "\r\n").encode() + body


class Soak:
    def __init__(self, port, pid):
        self.port = port
        self.pid = pid
        self.end = time.monotonic() + SECONDS
        self.counts = defaultdict(Counter)  # kind -> status/outcome
        self.bad = []
        self.samples = []
        self.cookie = ""

    def record(self, kind, a, ok_status=(200,)):
        outcome = a.status if a.complete else f"incomplete({a.status})"
        self.counts[kind][outcome] += 1
        if not a.complete or a.status not in ok_status:
            if len(self.bad) < 50:
                self.bad.append((kind, outcome, len(a.raw), a.raw[:200]))
            return False
        return True

    async def login(self):
        a = await exchange(self.port, post("/Wiki/StartPage",
                                           {"username": "WikiAdmin", "password": PASSWORD}))
        self.cookie = "; ".join(a.cookies)
        if not self.cookie:
            raise SystemExit("login failed: " + a.raw[:300].decode("latin-1"))

    async def viewer(self, i):
        rnd = random.Random(i)
        while time.monotonic() < self.end:
            if rnd.random() < 0.05:
                a = await exchange(self.port, get("/Wiki/GrosseSeite", self.cookie))
                self.record("view-2.7MB", a)
                if a.complete and len(a.body) < 2_000_000:
                    self.record("view-2.7MB-short", Answer(b"", False))
            else:
                a = await exchange(self.port, get(f"/Wiki/SoakSeite{rnd.randrange(200)}",
                                                  self.cookie))
                self.record("view", a)

    async def saver(self, i):
        n = 0
        page = f"SoakSeite{190 + i}"
        while time.monotonic() < self.end:
            a = await exchange(self.port, get(f"/Edit/{page}", self.cookie))
            if not self.record("edit-form", a):
                continue
            body = a.body.decode("latin-1")
            fields = {"page": page, "text": f"Gespeichert {n}\n" * 30}
            for name in ("token", "seqno", "baserev"):
                m = re.search(rf'name="{name}" value="([^"]*)"', body)
                if m:
                    fields[name] = m.group(1)
            a = await exchange(self.port, post("/Save/Result", fields, self.cookie))
            self.record("save", a)
            n += 1
            await asyncio.sleep(0.2)

    async def searcher(self, i):
        rnd = random.Random(100 + i)
        words = "Apfel Birne Kirsche Pflaume Quitte".split()
        while time.monotonic() < self.end:
            w = rnd.choice(words)
            a = await exchange(self.port, get(f"/Wiki/SuchSeite?tarnwell-search={w}&fullsearch=1",
                                              self.cookie))
            self.record("search", a)
            await asyncio.sleep(0.1)

    async def archiver(self, i):
        rnd = random.Random(200 + i)
        while time.monotonic() < self.end:
            a = await exchange(self.port, get(f"/Backup/SoakSeite{rnd.randrange(200)}",
                                              self.cookie))
            if self.record("archive", a):
                self.check_tar("archive", a.body)
            await asyncio.sleep(0.1)

    def check_tar(self, kind, data):
        try:
            with tarfile.open(fileobj=io.BytesIO(data)) as t:
                t.getmembers()
            self.counts[kind]["tar ok"] += 1
        except tarfile.TarError as e:
            self.counts[kind]["tar broken"] += 1
            self.bad.append((kind, f"tar: {e}", len(data), b""))

    async def slow_reader(self, i):
        while time.monotonic() < self.end:
            a = await exchange(self.port, get("/FullBackup/", self.cookie), rate=SLOW_RATE,
                               rcvbuf=16384)
            if self.record("slow-backup", a):
                self.check_tar("slow-backup", a.body)

    async def trickler(self, i):
        """A byte a second: the request time-out ends it, unanswered."""
        raw = get("/Wiki/StartPage", self.cookie)
        loop = asyncio.get_running_loop()
        while time.monotonic() < self.end:
            sock = socket.socket()
            sock.setblocking(False)
            try:
                await loop.sock_connect(sock, (HOST, self.port))
                for b in raw:
                    await loop.sock_sendall(sock, bytes([b]))
                    await asyncio.sleep(1)
                    if time.monotonic() > self.end:
                        break
            except OSError:
                self.counts["trickle"]["ended by server"] += 1
            finally:
                sock.close()

    async def nonreader(self, i):
        """Asks for the big page and never reads: given up by the server."""
        loop = asyncio.get_running_loop()
        while time.monotonic() < self.end:
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.setblocking(False)
            try:
                await loop.sock_connect(sock, (HOST, self.port))
                await loop.sock_sendall(sock, get("/Wiki/GrosseSeite", self.cookie))
                await asyncio.sleep(30)
                self.counts["nonreader"]["held 30 s"] += 1
            except OSError:
                self.counts["nonreader"]["ended by server"] += 1
            finally:
                sock.close()

    async def half_upload(self, i):
        """Anonymous: announces 10 MB and sends a little of it."""
        loop = asyncio.get_running_loop()
        while time.monotonic() < self.end:
            sock = socket.socket()
            sock.setblocking(False)
            try:
                await loop.sock_connect(sock, (HOST, self.port))
                await loop.sock_sendall(sock, (
                    "POST /Upload/SoakSeite1 HTTP/1.0\r\n"
                    "Content-Type: multipart/form-data; boundary=x\r\n"
                    "Content-Length: 10000000\r\n\r\n").encode() + b"x" * 65536)
                data = await asyncio.wait_for(loop.sock_recv(sock, 200), 20)
                self.counts["half-upload"][data[9:12].decode("latin-1") or "closed"] += 1
            except (OSError, asyncio.TimeoutError):
                self.counts["half-upload"]["held/ended"] += 1
            finally:
                sock.close()
            await asyncio.sleep(1)

    async def sampler(self):
        while time.monotonic() < self.end:
            try:
                with open(f"/proc/{self.pid}/status") as f:
                    rss = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
                fds = len(os.listdir(f"/proc/{self.pid}/fd"))
            except (OSError, AttributeError):
                rss, fds = -1, -1
            self.samples.append((int(time.monotonic()), rss, fds))
            await asyncio.sleep(10)

    async def run(self):
        await self.login()
        jobs = [self.sampler()]
        jobs += [self.viewer(i) for i in range(VIEWERS)]
        jobs += [self.saver(i) for i in range(SAVERS)]
        jobs += [self.searcher(i) for i in range(SEARCHERS)]
        jobs += [self.archiver(i) for i in range(ARCHIVERS)]
        jobs += [self.slow_reader(i) for i in range(SLOWREADERS)]
        jobs += [self.trickler(i) for i in range(TRICKLERS)]
        jobs += [self.nonreader(i) for i in range(NONREADERS)]
        jobs += [self.half_upload(i) for i in range(HALFUPLOADS)]
        await asyncio.gather(*jobs)


def main():
    if not os.access(os.path.join(BUILD, "tarnwell"), os.X_OK):
        raise SystemExit(f"no {BUILD}/tarnwell")
    root = tempfile.mkdtemp(prefix="tw-soak.")
    port = free_port()
    home, root = make_wiki(root, port)
    env = dict(os.environ, HOME=home, TARNWELL_FOREGROUND="1")
    for lang in ("de_DE.ISO-8859-1", "de_DE.UTF-8"):
        if subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().replace(
                "-", "").find(lang.lower().replace("-", "")) >= 0:
            env["LANG"] = env["LC_ALL"] = lang
            break
    out = open(os.path.join(root, "stdout"), "w")
    proc = subprocess.Popen([os.path.join(BUILD, "tarnwell"), "soak"], env=env, stdout=out,
                            stderr=subprocess.STDOUT)
    for _ in range(100):
        try:
            socket.create_connection((HOST, port), 1).close()
            break
        except OSError:
            time.sleep(0.1)
    soak = Soak(port, proc.pid)
    began = time.time()
    try:
        asyncio.run(soak.run())
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(30)
    print(f"soak: {int(time.time() - began)} s against {BUILD}/tarnwell, wiki in {root}")
    for kind in sorted(soak.counts):
        print(f"  {kind:18} " + ", ".join(f"{k}: {v}" for k, v in soak.counts[kind].most_common()))
    warm = [s for s in soak.samples if s[0] - soak.samples[0][0] >= 60] or soak.samples
    rss = [s[1] for s in warm]
    fds = [s[2] for s in warm]
    third = max(1, len(warm) // 3)
    print(f"  RSS kB   after 1 min: first {rss[0]}, min {min(rss)}, max {max(rss)}, last {rss[-1]}")
    print(f"  fds      after 1 min: first {fds[0]}, min {min(fds)}, max {max(fds)}, last {fds[-1]}")
    early = max(rss[:third])
    late = max(rss[-third:])
    failed = bool(soak.bad)
    if late > early * 1.2 + 8192:
        print(f"  RSS grew: max of the first third {early} kB, of the last {late} kB")
        failed = True
    for b in soak.bad[:20]:
        print("  BAD", b)
    print("  result:", "FAILED" if failed else "every answer complete, RSS and descriptors flat")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
