#!/usr/bin/env python3
"""A scripted HTTPS server for the sign-in library's HTTP tests.

    https_stub.py --cert CERT --key KEY --script FILE --record DIR [--bind ADDR]

Prints the port it listens on as one line on standard output, then serves until
it is stopped. Request number N (counted from 0 over all connections) is saved
byte for byte as DIR/request-N and answered by step min(N, last) of the script,
a JSON list of steps:

  {"status": 200, "reason": "OK", "headers": [[name, value]] or {name: value}, "body": text,
   "head_delay": seconds before the head, "content_length": the announced
   length (default: the body's), "stall_after": body bytes sent before a
   pause of "stall" seconds, "close": true to close after the reply}

In header values, "{host}" stands for the request's Host header (so that a
redirect can name the server's own port).
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

lock = threading.Lock()
counter = [0]


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        rest += chunk
    return head + b"\r\n\r\n" + rest[:length]


def host_of(request):
    for line in request.split(b"\r\n\r\n", 1)[0].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"host":
            return value.strip().decode("latin-1")
    return ""


def answer(conn, step, request):
    time.sleep(step.get("head_delay", 0))
    body = step.get("body", "").encode()
    status = step.get("status", 200)
    head = f"HTTP/1.1 {status} {step.get('reason', 'Reply')}\r\n"
    headers = step.get("headers", [])
    for name, value in headers.items() if isinstance(headers, dict) else headers:
        head += f"{name}: {value.replace('{host}', host_of(request))}\r\n"
    head += f"Content-Length: {step.get('content_length', len(body))}\r\n"
    if step.get("close"):
        head += "Connection: close\r\n"
    head += "\r\n"
    conn.sendall(head.encode())
    split = step.get("stall_after")
    if split is not None:
        conn.sendall(body[:split])
        time.sleep(step.get("stall", 0))
        body = body[split:]
    conn.sendall(body)
    return not step.get("close")


def serve(raw, context, script, record):
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        return
    try:
        while True:
            request = read_request(conn)
            if request is None:
                break
            with lock:
                n = counter[0]
                counter[0] += 1
            path = os.path.join(record, f"request-{n}")
            with open(path + ".part", "wb") as f:
                f.write(request)
            os.rename(path + ".part", path)
            if not answer(conn, script[min(n, len(script) - 1)], request):
                break
    except (ssl.SSLError, OSError):
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--record", required=True)
    ap.add_argument("--bind", default="127.0.0.1")
    args = ap.parse_args()
    with open(args.script) as f:
        script = json.load(f)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.bind, 0))
    server.listen(16)
    sys.stdout.write(f"{server.getsockname()[1]}\n")
    sys.stdout.flush()
    while True:
        raw, _ = server.accept()
        threading.Thread(target=serve, args=(raw, context, script, args.record),
                         daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
