#!/usr/bin/env python3
"""A small HTTPS server for the client tests.

It makes its own certificate for 127.0.0.1 with openssl, answers each request
with the next scripted reply (the last one repeats), records every request as
one JSON line, and stops by itself after a number of requests or seconds, or
once --stop-file appears. Its port is written to --port-file once it listens;
--ended-file is written when it stops, with the reason when it failed.

Its caller may not see its exit code nor share its form of absolute paths (a
Windows test under Wine starting the build machine's Python): the caller
starts it in its folder and names files relative to that.
"""

import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import traceback


def der_item(data, at):
    """The (start, length) of the content of the DER item at `at`."""
    size = data[at + 1]
    at += 2
    if size & 0x80:
        count = size & 0x7F
        size = int.from_bytes(data[at:at + count], "big")
        at += count
    return at, size


def signature_numbers(cert):
    """The r and s of the certificate's ECDSA signature, without sign bytes."""
    der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout
    at, _ = der_item(der, 0)  # into the certificate
    for _ in range(2):  # over the signed part and the algorithm
        start, size = der_item(der, at)
        at = start + size
    start, size = der_item(der, at)  # the signature's bit string
    value = der[start + 1:start + size]
    at, _ = der_item(value, 0)
    r_at, r_size = der_item(value, at)
    s_at, s_size = der_item(value, r_at + r_size)
    return (value[r_at:r_at + r_size].lstrip(b"\0"),
            value[s_at:s_at + s_size].lstrip(b"\0"))


def make_certificate(cert, key):
    # Wine checks an ECDSA signature with r and s joined as they are encoded,
    # so one with a number shorter than the curve's 32 bytes (about one
    # certificate in a hundred) is "invalid" to a Windows test under Wine:
    # such a certificate is made again.
    for _ in range(20):
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            check=False)
        if made.returncode != 0:
            raise RuntimeError("openssl could not make a test certificate: "
                               + made.stderr.decode("utf-8", "replace"))
        if all(len(number) == 32 for number in signature_numbers(cert)):
            return
    raise RuntimeError("openssl made no certificate with full-length signature numbers")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--script", required=True, help="JSON list of replies")
    parser.add_argument("--record", required=True, help="file of JSON lines, one per request")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--max-requests", type=int, default=20)
    parser.add_argument("--max-seconds", type=float, default=120.0)
    parser.add_argument("--stop-file", required=True)
    parser.add_argument("--ended-file", required=True)
    args = parser.parse_args()
    try:
        serve(args)
    except BaseException:
        with open(args.ended_file, "w", encoding="utf-8") as f:
            f.write(traceback.format_exc())
        raise
    with open(args.ended_file, "w", encoding="utf-8") as f:
        f.write("")
    return 0


def serve(args):
    make_certificate(args.cert, args.key)

    with open(args.script, encoding="utf-8") as f:
        replies = json.load(f)
    state = {"count": 0}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            with lock:
                index = state["count"]
                state["count"] += 1
                with open(args.record, "a", encoding="utf-8") as rec:
                    rec.write(json.dumps({
                        "method": self.command,
                        "path": self.path,
                        "headers": {k: v for k, v in self.headers.items()},
                        "header_names": list(self.headers.keys()),
                        "body_b64": base64.b64encode(body).decode("ascii"),
                    }) + "\n")
            reply = replies[min(index, len(replies) - 1)]
            if reply.get("body_file"):
                # Read when asked, so a test may write it after the port is known.
                with open(reply["body_file"], "rb") as f:
                    payload = f.read()
            elif "body_b64" in reply:
                payload = base64.b64decode(reply["body_b64"])
            else:
                payload = reply.get("body", "").encode("utf-8")
            if reply.get("delay_s", 0) > 0:
                time.sleep(reply["delay_s"])
            self.close_connection = True
            try:
                self.send_response(reply.get("status", 200))
                for name, value in reply.get("headers", {}).items():
                    self.send_header(name, value)
                if reply.get("hold_until_file"):
                    self.send_header("Transfer-Encoding", "chunked")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.hold_body(reply["hold_until_file"])
                    if payload:
                        self.write_chunk(payload)
                    self.write_chunk(b"")
                else:
                    self.send_header("Content-Length", str(len(payload)))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.wfile.write(payload)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass  # the client gave up waiting
            with lock:
                if state["count"] >= args.max_requests:
                    threading.Thread(target=server.shutdown, daemon=True).start()

        def write_chunk(self, data):
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
            self.wfile.flush()

        def hold_body(self, release_file):
            # A space ahead of the body every second keeps the client's
            # inactivity limit from ending the wait; JSON reads past it.
            ends = time.monotonic() + args.max_seconds
            while not (os.path.exists(release_file) or os.path.exists(args.stop_file)
                       or time.monotonic() > ends):
                self.write_chunk(b" ")
                for _ in range(20):
                    if os.path.exists(release_file) or os.path.exists(args.stop_file):
                        return
                    time.sleep(0.05)

        do_POST = handle_any
        do_GET = handle_any

    server = http.server.HTTPServer((args.host, 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 1.0

    timer = threading.Timer(args.max_seconds, lambda: server.shutdown())
    timer.daemon = True
    timer.start()

    def stop_when_asked():
        while not os.path.exists(args.stop_file):
            time.sleep(0.05)
        server.shutdown()

    threading.Thread(target=stop_when_asked, daemon=True).start()

    with open(args.port_file + ".tmp", "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
