#!/usr/bin/env python3
"""A loopback server whose every GET announces 64 MiB and trickles it out
(64 KiB per 0.1 s), so a download is surely still running when the test
acts. Prints "port N" once listening; bounded by the caller's timeout."""
import http.server
import socketserver
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        total, block = 64 << 20, 64 << 10
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        try:
            for _ in range(total // block):
                self.wfile.write(bytes(block))
                self.wfile.flush()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            print("client went away", flush=True)

    def log_message(self, fmt, *args):
        print(fmt % args, flush=True)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
