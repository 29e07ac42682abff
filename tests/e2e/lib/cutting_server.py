#!/usr/bin/env python3
"""A loopback file server that answers "Range: bytes=N-" (with If-Range on
its ETag) and drops the connection half-way through the first CUTS answers
for PATH. Usage: cutting_server.py FOLDER PATH CUTS. Prints "port N" once
listening and one "GET <path> <status> <bytes sent>" line per answer;
bounded by the caller's timeout."""
import http.server
import os
import socketserver
import sys

folder, cut_path, cuts = sys.argv[1], sys.argv[2], int(sys.argv[3])
answers = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(folder, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        stat = os.stat(path)
        etag = '"%d-%d"' % (stat.st_size, int(stat.st_mtime))
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged.endswith("-") and \
                self.headers.get("If-Range", etag) == etag:
            start = int(ranged[6:-1])
        # Any other range (an installer asking for the tail to decide whether
        # to stream) gets the whole file, as from a server without ranges;
        # only downloads count towards the cuts.
        probe = bool(ranged) and not ranged.endswith("-")
        if not probe:
            answers[self.path] = answers.get(self.path, 0) + 1
        send = data[start:]
        if not probe and self.path == cut_path and answers[self.path] <= cuts:
            send = send[:len(send) // 2]
            self.close_connection = True
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("ETag", etag)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(data) - start))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.end_headers()
        if probe:
            print("PROBE %s" % self.path, flush=True)
        try:
            self.wfile.write(send)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            if probe:
                return  # the installer read the head and went on
            raise
        if not probe:
            print("GET %s %d %d" % (self.path, 206 if start else 200, len(send)), flush=True)

    def log_message(self, fmt, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
