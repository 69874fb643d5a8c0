#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the update check's tests, with a CA of its own.

    https_server.py DIR

makes DIR/ca.pem (the CA to trust) and a certificate for 127.0.0.1 and localhost signed by
it, listens on a free port, prints "PORT <n>" and serves until it is killed:

    /latest/version.json   200, a manifest naming 1.1.0 with a download under this server
    /status/<code>         <code>, with that manifest as the body (none for 304)
    /redirect/<n>          302 to /redirect/<n-1>; /redirect/0 is the manifest
    /to-http               302 to the manifest on a plain-http listener of the same server
    /size/<n>              200, the manifest followed by spaces up to <n> bytes
    /size-unannounced/<n>  the same without a Content-Length (the body ends with the connection)
    /stall                 200 headers, then nothing for 30 s
"""

import http.server
import os
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(root):
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=root, check=True, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Update test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(root, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def manifest(self):
        port = self.server.server_address[1]
        return ('{"version": "1.1.0", "windows": "https://127.0.0.1:%d/download/vellorin-1.1.0.exe", "macos": null}'
                % port).encode()

    def send(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        port = self.server.server_address[1]
        if self.path == "/latest/version.json":
            self.send(200, self.manifest())
        elif parts[0] == "status":
            code = int(parts[1])
            self.send(code, b"" if code == 304 else self.manifest())
        elif parts[0] == "redirect":
            n = int(parts[1])
            if n == 0:
                self.send(200, self.manifest())
            else:
                self.send(302, headers=[("Location", "/redirect/%d" % (n - 1))])
        elif self.path == "/to-http":
            self.send(302, headers=[("Location", "http://127.0.0.1:%d/latest/version.json" % self.server.plain_port)])
        elif parts[0] in ("size", "size-unannounced"):
            body = self.manifest()
            body += b" " * (int(parts[1]) - len(body))
            if parts[0] == "size":
                self.send(200, body)
            else:
                self.close_connection = True
                self.send(200, body, length=False)
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        else:
            self.send(404, b"not found")


def main():
    root = sys.argv[1]
    make_certificates(root)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.plain_port = plain.plain_port = plain.server_address[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(root, "server.pem"), os.path.join(root, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
