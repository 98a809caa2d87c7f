#!/usr/bin/env python3
"""A small HTTP/1.1 server for the network tests, answering with exact bytes (good and broken).

Usage: http_server.py STORE [--tls CERT KEY] [--v6]
Prints "PORT PID" on its first line once it listens on 127.0.0.1 (or ::1 with --v6) and serves until its
parent process goes away or it is killed. Every request is appended to STORE/requests.log
("METHOD TARGET" lines) and the last one is kept whole in STORE/last_request.bin.
"""
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

STORE = sys.argv[1]
LOCK = threading.Lock()


def read_request(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            return None
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        piece = sock.recv(65536)
        if not piece:
            break
        body += piece
    return head, body, head + b"\r\n\r\n" + body


def reply(sock, body, status=b"200 OK", headers=b""):
    sock.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Length: " + str(len(body)).encode() +
                 b"\r\nConnection: close\r\n" + headers + b"\r\n" + body)


def dribble(sock, data, step=1):
    for i in range(0, len(data), step):
        sock.sendall(data[i:i + step])
        time.sleep(0.001)


def parse_multipart(head, body):
    boundary = None
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-type:") and b"boundary=" in line:
            boundary = line.split(b"boundary=", 1)[1].strip()
    fields = {}
    if boundary is None:
        return fields
    for part in body.split(b"--" + boundary)[1:]:
        if part.startswith(b"--"):
            break
        header, _, content = part[2:].partition(b"\r\n\r\n")
        name = header.split(b'name="', 1)[1].split(b'"', 1)[0].decode()
        fields[name] = content[:-2]
    return fields


def sync(sock, method, query, head, body):
    """The save-transfer server: passwords must be "secret"; some ids play faults."""
    if method == b"POST":
        q = {k: v.decode("utf-8", "replace") for k, v in parse_multipart(head, body).items()
             if k != "file"}
        q["file"] = parse_multipart(head, body).get("file", b"")
    else:
        q = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
    mode, user, name = q.get("mode", ""), q.get("id", ""), q.get("filename", "")
    if q.get("pass") != "secret":
        return reply(sock, "NG,パスワードが違います".encode())
    folder = os.path.join(STORE, "server", user)
    path = os.path.join(folder, os.path.basename(name))
    if mode == "info":
        if user == "ngonly":
            return reply(sock, b"NG")
        if user == "garbage":
            return reply(sock, b"what?")
        stamp = open(path + ".time").read().strip() if os.path.exists(path + ".time") else "0"
        return reply(sock, b"OK," + stamp.encode())
    if mode == "down":
        data = open(path, "rb").read()
        if user.startswith("status"):  # the copy with another status: status201, status206 ...
            return reply(sock, data, status=user[6:].encode() + b" Whatever")
        if user == "cut":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" +
                         data[:len(data) // 2])
            return
        return reply(sock, data)
    if mode == "up":
        if user == "full":
            return reply(sock, "NG,容量オーバー".encode())
        os.makedirs(folder, exist_ok=True)
        open(path, "wb").write(q["file"])
        open(path + ".time", "w").write(q.get("filetime", ""))
        return reply(sock, b"OK")
    reply(sock, b"NG,unknown mode")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        if TLS:
            try:
                sock = TLS.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                return
        request = read_request(sock)
        if request is None:
            return
        head, body, raw = request
        method, target = head.split(b"\r\n")[0].split(b" ")[:2]
        with LOCK:
            with open(os.path.join(STORE, "requests.log"), "ab") as log:
                log.write(method + b" " + target + b"\n")
            with open(os.path.join(STORE, "last_request.bin"), "wb") as f:
                f.write(raw)
        path, _, query = target.decode().partition("?")
        self.answer(sock, method, path, query, head, body, raw)
        try:
            sock.close()
        except OSError:
            pass

    def answer(self, sock, method, path, query, head, body, raw):
        if path == "/hello":
            reply(sock, b"abc")
        elif path == "/echo":
            reply(sock, raw)
        elif path == "/status":
            code = query.encode()
            reply(sock, b"status " + code, status=code + b" Whatever")
        elif path == "/empty":
            reply(sock, b"")
        elif path == "/chunked":
            dribble(sock, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"5\r\nHello\r\n7;note=x\r\n, world\r\n1A\r\n" + b"z" * 26 + b"\r\n0\r\n\r\n")
        elif path == "/dup":
            sock.sendall(b"HTTP/1.1 200 OK\r\nX-Dup: a\r\nContent-Length: 2\r\nX-Dup: b\r\n"
                         b"X-Fold: one\r\n two\r\n\r\nok")
        elif path == "/redirect":
            left = int(query or "0")
            if left <= 0:
                reply(sock, b"arrived")
            else:
                reply(sock, b"", status=b"302 Found", headers=b"Location: /redirect?%d\r\n" % (left - 1))
        elif path == "/loop":
            reply(sock, b"", status=b"302 Found", headers=b"Location: /loop\r\n")
        elif path == "/close":
            sock.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody until close")
        elif path == "/short":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b")
        elif path == "/hang":
            time.sleep(30)
        elif path == "/trickle":
            # A byte a second: never silent long enough for a timeout, never done either.
            try:
                sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n")
                for _ in range(60):
                    time.sleep(1)
                    sock.sendall(b"x")
            except OSError:
                pass
        elif path == "/steady":
            # 2 KB every 100 ms: slow, but far above 1 KB in any window a test uses.
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 20480\r\n\r\n")
            for _ in range(10):
                time.sleep(0.1)
                sock.sendall(b"s" * 2048)
        elif path == "/interim":
            try:
                for _ in range(int(query)):
                    sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                reply(sock, b"ok")
            except OSError:
                pass
        elif path == "/to":
            # A redirect to exactly the query: "/to?ftp://127.0.0.1:PORT/x".
            reply(sock, b"", status=b"302 Found", headers=b"Location: " + query.encode() + b"\r\n")
        elif path == "/bigheader":
            sock.sendall(b"HTTP/1.1 200 OK\r\nX-Big: " + b"x" * (1 << 20) + b"\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/hugelength":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nxx")
        elif path == "/badhex":
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n")
        elif path == "/badstatus":
            sock.sendall(b"HTTP/1.1 abc\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/gzip":
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nok")
        elif path == "/late" or path == "/latecut":
            # The head at once, the body a moment later: a client has sent and is waiting.
            size = int(query)
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
            time.sleep(0.3)
            sock.sendall(b"x" * (size if path == "/late" else size // 2))
        elif path == "/big":
            size = int(query)
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
            block = b"0123456789abcdef" * 65536
            while size > 0:
                sock.sendall(block[:size])
                size -= min(size, len(block))
        elif path == "/sync":
            sync(sock, method, query, head, body)
        else:
            reply(sock, b"no such page", status=b"404 Not Found")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


V6 = "--v6" in sys.argv
TLS = None
if "--tls" in sys.argv:
    at = sys.argv.index("--tls")
    TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    TLS.load_cert_chain(sys.argv[at + 1], sys.argv[at + 2])
if V6:
    Server.address_family = socket.AF_INET6
server = Server(("::1" if V6 else "127.0.0.1", 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
parent = os.getppid()


def watch_parent():
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=watch_parent, daemon=True).start()
server.serve_forever()
