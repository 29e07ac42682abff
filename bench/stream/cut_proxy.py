#!/usr/bin/env python3
"""A TCP relay on loopback in front of a web server that breaks the connection
carrying the answer each time another EVERY bytes have gone to clients (all
connections counted together). Requests pass untouched, Range and If-Range
with them. Prints its port, then runs until killed.
  cut_proxy.py UPSTREAM_PORT EVERY_BYTES
"""
import select
import signal
import socket
import struct
import sys
import threading

upstream_port, every = int(sys.argv[1]), int(sys.argv[2])
lock = threading.Lock()
sent = 0          # bytes relayed to clients so far
next_cut = every  # the total at which the next connection breaks


def relay(client, server):
    """Both ways of one connection in one thread, so that a cut closes both at once."""
    global sent, next_cut
    try:
        while True:
            ready, _, _ = select.select([client, server], [], [])
            if client in ready:
                data = client.recv(1 << 16)
                if not data:
                    break
                server.sendall(data)
            if server in ready:
                data = server.recv(1 << 16)
                if not data:
                    break
                with lock:
                    room = next_cut - sent
                    cut = len(data) >= room
                    if cut:
                        data = data[:room]
                        next_cut += every
                    sent += len(data)
                client.sendall(data)
                if cut:
                    # A reset, as a dropped link looks to the client.
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                    break
    except OSError:
        pass
    client.close()
    server.close()


def serve(client):
    try:
        server = socket.create_connection(('127.0.0.1', upstream_port))
    except OSError:
        client.close()
        return
    relay(client, server)


def finish(*_):
    with lock:
        print(sent, flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, finish)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
