#!/usr/bin/env python3
"""A small HTTP server for the download tests: 127.0.0.1 only, a free port.

Usage: http_server.py ROOT LOG
Prints "PORT <n>" once listening. Every request line's path goes to LOG;
LOG.json gets one JSON object per request: command, path, headers and, for
a POST, its body (text).
Paths (NAME is a file below ROOT):
  /files/NAME          the file; Range honoured (206)
  /slow/RATE/NAME      as /files, RATE bytes a second
  /redirect/N/NAME     a chain of N 302s ending at /files/NAME
  /nolength/NAME       the file without Content-Length (ends by closing)
  /cutonce/NAME        the first request without Range gets half and a cut;
                       later ones are served, Range honoured
  /cut/NAME            always half the file, then the connection is cut
  /norange/NAME        Range ignored: always the whole file (200)
  /status/CODE/NAME    the file with that status (500 ...)
  /html/NAME           the file as a text/html page
  /validated/NAME      as /files, with Last-Modified and ETag from the file's
                       time and size
  /validatedcut/NAME   as /validated, always half the rest, then a cut
  /stall/SECONDS/NAME  the headers, then one byte every SECONDS
  /hugelength/NAME     the file under a 20-digit Content-Length, then a close
A POST is answered as a GET of its path, after its body is read and logged.
  anything else        404
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

ROOT = os.path.abspath(sys.argv[1])
LOG = sys.argv[2]
lock = threading.Lock()
cut_done = set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def note(self, body=None):
        with lock:
            with open(LOG, "a") as f:
                f.write(self.command + " " + self.path + " " + (self.headers.get("Range") or "-") + "\n")
            with open(LOG + ".json", "a") as f:
                entry = {"command": self.command, "path": self.path,
                         "headers": {k: v for k, v in self.headers.items()}}
                if body is not None:
                    entry["body"] = body.decode("utf-8", "replace")
                f.write(json.dumps(entry) + "\n")

    def file_of(self, name):
        path = os.path.abspath(os.path.join(ROOT, unquote(name)))
        if not path.startswith(ROOT + os.sep) or not os.path.isfile(path):
            return None
        return path

    def not_found(self):
        body = b"not here\n"
        self.send_response(404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_file(self, path, honour_range=True, length=True, rate=0, cut=False, status=None,
                  content_type="application/octet-stream", validators=False, stall=0, huge=False):
        size = os.path.getsize(path)
        start = 0
        rng = self.headers.get("Range")
        if honour_range and rng and rng.startswith("bytes="):
            first = rng[6:].split("-")[0]
            if first.isdigit():
                start = int(first)
        if start >= size and size > 0 and honour_range and rng:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if status:
            self.send_response(status)
        elif start > 0:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        else:
            self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Accept-Ranges", "bytes" if honour_range else "none")
        if validators:
            st = os.stat(path)
            self.send_header("Last-Modified", self.date_time_string(int(st.st_mtime)))
            self.send_header("ETag", '"%x-%x"' % (st.st_size, st.st_mtime_ns))
        if huge:
            self.send_header("Content-Length", "9" * 20)
            self.send_header("Connection", "close")
            self.close_connection = True
        elif length:
            self.send_header("Content-Length", str(size - start))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        end = size
        if cut:
            end = start + max(1, (size - start) // 2)
        if stall:
            try:
                with open(path, "rb") as f:
                    f.seek(start)
                    while True:
                        byte = f.read(1)
                        if not byte:
                            return
                        self.wfile.write(byte)
                        self.wfile.flush()
                        time.sleep(stall)
            except (BrokenPipeError, ConnectionResetError):
                return
        with open(path, "rb") as f:
            f.seek(start)
            pos = start
            while pos < end:
                n = min(65536 if not rate else max(1, min(8192, rate // 20)), end - pos)
                data = f.read(n)
                if not data:
                    break
                try:
                    self.wfile.write(data)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return
                pos += len(data)
                if rate:
                    time.sleep(len(data) / rate)
        if cut:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass

    def serve(self, body=None):
        self.note(body)
        parts = urlsplit(self.path).path.split("/")[1:]
        kind = parts[0] if parts else ""
        if kind == "files" and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path) if path else self.not_found()
        if kind == "slow" and len(parts) >= 3 and parts[1].isdigit():
            path = self.file_of("/".join(parts[2:]))
            return self.send_file(path, rate=int(parts[1])) if path else self.not_found()
        if kind == "redirect" and len(parts) >= 3 and parts[1].isdigit():
            n = int(parts[1])
            rest = "/".join(parts[2:])
            target = "/files/" + rest if n <= 1 else "/redirect/%d/%s" % (n - 1, rest)
            host = self.headers.get("Host")
            self.send_response(302)
            self.send_header("Location", "http://%s%s" % (host, target))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "nolength" and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path, length=False) if path else self.not_found()
        if kind == "norange" and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path, honour_range=False) if path else self.not_found()
        if kind in ("cutonce", "cut") and len(parts) >= 2:
            name = "/".join(parts[1:])
            path = self.file_of(name)
            if not path:
                return self.not_found()
            cut = False
            if kind == "cut":
                cut = True
            elif self.command == "GET" and not self.headers.get("Range"):
                with lock:
                    cut = name not in cut_done
                    cut_done.add(name)
            return self.send_file(path, cut=cut)
        if kind == "status" and len(parts) >= 3 and parts[1].isdigit():
            path = self.file_of("/".join(parts[2:]))
            return self.send_file(path, honour_range=False, status=int(parts[1])) if path else self.not_found()
        if kind in ("validated", "validatedcut") and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path, validators=True, cut=kind == "validatedcut") if path else self.not_found()
        if kind == "stall" and len(parts) >= 3 and parts[1].isdigit():
            path = self.file_of("/".join(parts[2:]))
            return self.send_file(path, stall=int(parts[1])) if path else self.not_found()
        if kind == "hugelength" and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path, honour_range=False, huge=True) if path else self.not_found()
        if kind == "html" and len(parts) >= 2:
            path = self.file_of("/".join(parts[1:]))
            return self.send_file(path, honour_range=False, content_type="text/html") if path else self.not_found()
        return self.not_found()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        # The reply is the path's file as a GET would give it.
        self.command = "POST"
        return self.serve(body)

    do_GET = serve
    do_HEAD = serve


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
