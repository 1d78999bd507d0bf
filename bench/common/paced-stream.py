#!/usr/bin/env python3
"""Serves an MP3 file as an endless 128 kbit/s HTTP stream on a free 127.0.0.1 port.

Usage: paced-stream.py FILE.mp3   (prints the port, then serves until killed)
Every client gets a 64 kB burst first, as icecast sends on connect, then the file looped at
16,000 bytes a second.
"""
import socket
import sys
import threading
import time

data = open(sys.argv[1], "rb").read()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(4); print(s.getsockname()[1], flush=True)


def serve(c):
    c.recv(4096)
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
    c.sendall(data[:64000])
    at, start, sent = 64000, time.time(), 0
    try:
        while True:
            chunk = data[at % len(data):at % len(data) + 4000]; at += len(chunk)
            c.sendall(chunk); sent += len(chunk)
            time.sleep(max(0, start + sent / 16000 - time.time()))
    except OSError:
        pass


while True:
    c, _ = s.accept(); threading.Thread(target=serve, args=(c,), daemon=True).start()
