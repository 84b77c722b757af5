#!/usr/bin/env python3
"""A slow web server on 127.0.0.1 for the real yt-dlp benchmark.

    serve.py <folder> <port file> <log file> [delay s] [bytes per s] [lifetime s] [limit]

Serves the files under <folder>. Every answer waits <delay> seconds (0.3 by
default) before its first byte, and each connection gets its body at
<bytes per s> (1000000 by default), as a far server would. A Range of
"bytes=a-" or "bytes=a-b" is honoured. The port it took is written to
<port file> once it listens. Each request is logged as one line:

    <start epoch s> <end epoch s> <method> <path> <status> <bytes sent>

It stops by itself after <lifetime> seconds (7200 by default).

<limit>, "<pages>/<window s>/<block s>" (as "8/30/60"), limits the web pages
(.html) it answers, as YouTube limits a session's watch pages: once <pages>
were answered within <window> seconds, every page asked for in the next
<block> seconds is answered 429 (Too Many Requests); the block is counted from
the first page refused, and pages refused meanwhile neither extend it nor
count. Other files are never refused.
"""
import http.server
import os
import re
import sys
import threading
import time
import urllib.parse

TYPES = {".xml": "application/rss+xml", ".webm": "audio/webm", ".jpg": "image/jpeg",
         ".m4a": "audio/mp4", ".mp3": "audio/mpeg", ".html": "text/html; charset=utf-8"}
CHUNK = 16384


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(False)

    def do_GET(self):
        self.answer(True)

    def answer(self, body):
        start = time.time()
        sent, status = 0, 404
        try:
            time.sleep(self.server.delay)
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path.endswith(".html") and not self.server.page_allowed(start):
                status = 429
                self.send_error(429)
                return
            file = os.path.realpath(os.path.join(self.server.folder, path.lstrip("/")))
            if not file.startswith(self.server.folder + os.sep) or not os.path.isfile(file):
                self.send_error(404)
                return
            size = os.path.getsize(file)
            first, last, status = 0, size - 1, 200
            wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
            if wanted and int(wanted.group(1)) < size:
                first = int(wanted.group(1))
                last = min(int(wanted.group(2) or size - 1), size - 1)
                status = 206
            self.send_response(status)
            self.send_header("Content-Type",
                             TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))
            self.send_header("Content-Length", str(last - first + 1))
            self.send_header("Accept-Ranges", "bytes")
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
            self.end_headers()
            if not body:
                return
            with open(file, "rb") as data:
                data.seek(first)
                began = time.monotonic()
                left = last - first + 1
                while left > 0:
                    chunk = data.read(min(CHUNK, left))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    sent += len(chunk)
                    left -= len(chunk)
                    # Never ahead of the rate since the body began.
                    ahead = began + sent / self.server.rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
        except (BrokenPipeError, ConnectionResetError):
            status = -status  # the client hung up (a probe that only wanted the headers)
        finally:
            with self.server.log_lock:
                self.server.log.write("%.6f %.6f %s %s %d %d\n" % (
                    start, time.time(), self.command, self.path, status, sent))
                self.server.log.flush()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    limit = None  # (pages, window, block)
    pages = []  # when the pages answered were asked for
    blocked_until = 0.0

    def page_allowed(self, now):
        if self.limit is None:
            return True
        pages, window, block = self.limit
        with self.log_lock:
            if now < self.blocked_until:
                return False
            self.pages = [t for t in self.pages if t > now - window]
            if len(self.pages) >= pages:
                self.blocked_until = now + block
                return False
            self.pages.append(now)
            return True


def main():
    folder, port_file, log_file = sys.argv[1:4]
    delay = float(sys.argv[4]) if len(sys.argv) > 4 else 0.3
    rate = float(sys.argv[5]) if len(sys.argv) > 5 else 1000000
    lifetime = float(sys.argv[6]) if len(sys.argv) > 6 else 7200
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 7:
        server.limit = tuple(float(n) for n in sys.argv[7].split("/"))
    server.folder = os.path.realpath(folder)
    server.delay, server.rate = delay, rate
    server.log, server.log_lock = open(log_file, "a"), threading.Lock()
    threading.Timer(lifetime, server.shutdown).start()
    with open(port_file + ".part", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
