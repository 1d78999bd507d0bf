#!/usr/bin/env python3
"""A small station-database server for Tunelark.

Serves a folder prepared with tunelark-db:

    FOLDER/update.txt   the version text of the database (for example "01.09.2024")
    FOLDER/update.db    the database (tunelark-db import stations.xml FOLDER/update.db)
    FOLDER/logos/NAME   station logos

at the addresses the player asks for:

    /Quarn/update.txt
    /Quarn/update.db
    /Quarn/logos.php?image=NAME

Only these three are served; a logo NAME holding a path separator, "..", a NUL or a control
character is refused. Standard library only.
"""

import argparse
import http.server
import mimetypes
import os
import sys
import urllib.parse

FIXED_FILES = {
    "/Quarn/update.txt": ("update.txt", "text/plain; charset=utf-8"),
    "/Quarn/update.db": ("update.db", "application/octet-stream"),
}
LOGO_PATH = "/Quarn/logos.php"


def safe_logo_name(name):
    """The logo file name, or None when it could leave the logo folder."""
    if not name or name in (".", ".."):
        return None
    if "/" in name or "\\" in name or ".." in name:
        return None
    if any(ord(c) < 32 or ord(c) == 127 for c in name):
        return None
    return name


class StationHandler(http.server.BaseHTTPRequestHandler):
    server_version = "TunelarkStationServer/1.0"
    root = "."

    def do_GET(self):
        self.serve(send_body=True)

    def do_HEAD(self):
        self.serve(send_body=False)

    def serve(self, send_body):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path in FIXED_FILES:
            name, content_type = FIXED_FILES[parts.path]
            self.send_file(os.path.join(self.root, name), content_type, send_body)
            return
        if parts.path == LOGO_PATH:
            values = urllib.parse.parse_qs(parts.query, keep_blank_values=True).get("image", [])
            name = safe_logo_name(values[0]) if len(values) == 1 else None
            if name is None:
                self.send_error(400, "Bad logo name")
                return
            path = os.path.join(self.root, "logos", name)
            content_type = mimetypes.guess_type(name)[0] or "application/octet-stream"
            self.send_file(path, content_type, send_body)
            return
        self.send_error(404)

    def send_file(self, path, content_type, send_body):
        try:
            with open(path, "rb") as handle:
                data = handle.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if send_body:
            self.wfile.write(data)

    def log_message(self, format, *args):
        if not self.server.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description="Serve a Tunelark station database folder.")
    parser.add_argument("folder", help="folder with update.txt, update.db and logos/")
    parser.add_argument("--bind", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=8080, help="port; 0 picks a free one")
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    arguments = parser.parse_args()

    handler = type("Handler", (StationHandler,), {"root": os.path.abspath(arguments.folder)})
    server = http.server.ThreadingHTTPServer((arguments.bind, arguments.port), handler)
    server.quiet = arguments.quiet
    # The first line names the port, so scripts and tests can use --port 0.
    print(f"Serving {arguments.folder} on port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
