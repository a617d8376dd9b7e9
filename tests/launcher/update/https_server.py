#!/usr/bin/env python3
"""HTTPS test server for the launcher's updater.

Usage: https_server.py ROUTES.json CERT KEY
Prints the port it listens on (127.0.0.1) as its first line, then serves until
killed. The routes file is read again for every request, so a test can change
it between requests. Each route is keyed "host path" (the Host header without
a port) and gives "status", optional "headers" (a list of [name, value]),
optional "body" (text), "body_size" (that many 'x' bytes) or "body_file" (a file name relative to the
routes file), and
optional "delay" (seconds to wait before answering).
"""
import http.server
import json
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(sys.argv[1], encoding="utf-8") as f:
            routes = json.load(f)
        host = (self.headers.get("Host") or "").split(":")[0]
        with open(sys.argv[1] + ".log", "a", encoding="utf-8") as log:
            log.write(json.dumps({"host": host, "path": self.path,
                                  "accept": self.headers.get("Accept"),
                                  "agent": self.headers.get("User-Agent")}) + "\n")
        route = routes.get(host + " " + self.path)
        if route is None:
            route = {"status": 404, "body": "no route"}
        time.sleep(route.get("delay", 0))
        if "body_file" in route:
            # Relative to the routes file, so that a test under Wine need
            # not name a host path.
            body_file = os.path.join(os.path.dirname(sys.argv[1]), route["body_file"])
            with open(body_file, "rb") as f:
                body = f.read()
        elif "body_size" in route:
            body = b"x" * route["body_size"]
        else:
            body = route.get("body", "").encode("utf-8")
        self.send_response(route["status"])
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
