#!/usr/bin/env python3
"""A small Quillvoice account server for development and tests.

It speaks the account client's API on loopback: sign-in with an e-mailed code (the code
is printed instead of mailed), sign-out, account deletion and a simple deterministic
cleanup. Tests steer it through /_control/ endpoints: scripted answers for the next
requests (any status, headers, body, delay, malformed JSON or a dropped connection) and a
record of every request received. See README.md next to this file.

It listens on loopback only unless --allow-remote says otherwise: the control endpoints
hand out session tokens to anyone who asks.
"""

import argparse
import ipaddress
import json
import os
import re
import secrets
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SEND_CODE = "/api/auth/email-otp/send-verification-otp"
SIGN_IN = "/api/auth/sign-in/email-otp"
SIGN_OUT = "/api/auth/sign-out"
DELETE_USER = "/api/auth/delete-user"
CLEAN = "/api/v1/clean"

FILLERS = re.compile(r"\b(?:um+|uh+|erm|uhm)\b[,.]?\s*", re.IGNORECASE)
# Matched against the whole text (fullmatch): "$" alone would also accept a final line feed.
EMAIL = re.compile(r"[^@\s]+@[^@\s]+\.[^@\s]+")


def tidy(transcript):
    """The development cleanup: fillers out, first letter up, a full stop at the end."""
    text = FILLERS.sub("", transcript)
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s+([,.!?])", r"\1", text)
    if not text:
        return ""
    text = text[0].upper() + text[1:]
    if text[-1] not in ".!?":
        text += "."
    return text


class State:
    """Everything the server remembers, shared by the handler threads."""

    def __init__(self, code):
        self.lock = threading.Lock()
        self.code = code
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = []
            self.scripts = []  # scripted answers, each for one path, used up in order
            self.codes = {}  # e-mail -> code sent
            self.sessions = {}  # token -> e-mail

    def issue_token(self, email):
        token = secrets.token_urlsafe(24)
        with self.lock:
            self.sessions[token] = email
        return token

    def take_script(self, path):
        with self.lock:
            for i, script in enumerate(self.scripts):
                if script.get("path", "").strip("/") == path.strip("/"):
                    remaining = script.get("times", 1) - 1
                    if remaining <= 0:
                        del self.scripts[i]
                    else:
                        script["times"] = remaining
                    return script
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillvoiceAccountServer/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("account-server: " + fmt % args + "\n")

    # -- plumbing ---------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("content-length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body=None, headers=None, raw=None, cut_after=None, trickle=0):
        if raw is not None:
            data = raw.encode("utf-8")
        elif body is None:
            data = b""
        else:
            data = json.dumps(body).encode("utf-8")
        try:
            self.send_response(status)
            if data or raw is not None or body is not None:
                self.send_header("content-type", "application/json")
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("content-length", str(len(data)))
            self.end_headers()
            if cut_after is not None:
                # The whole length is promised, part of it sent, then the connection ends.
                self.wfile.write(data[:int(cut_after)])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif trickle > 0:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(trickle)
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            # The client gave up (its timeout passed); nothing to tell it.
            pass

    def bearer(self):
        value = self.headers.get("authorization") or ""
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    # -- methods ----------------------------------------------------------------------

    def do_GET(self):
        state = self.server.state
        if self.path == "/_control/requests":
            with state.lock:
                self.answer(200, list(state.requests))
        elif self.path == "/_control/health":
            self.answer(200, {"ok": True})
        else:
            self.answer(404, {"code": "NOT_FOUND"})

    def do_POST(self):
        raw = self.read_body()
        if self.path.startswith("/_control/"):
            self.control(raw)
            return
        state = self.server.state
        text = raw.decode("utf-8", errors="replace")
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = None
        with state.lock:
            state.requests.append({
                "method": "POST",
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": text,
                "json": parsed,
            })
        script = state.take_script(self.path)
        if script is not None:
            self.scripted(script, parsed)
            return
        self.serve(parsed if isinstance(parsed, dict) else {})

    # -- scripted answers -------------------------------------------------------------

    def scripted(self, script, request):
        delay = float(script.get("delay", 0))
        if delay > 0:
            time.sleep(delay)
        if script.get("drop"):
            # The request was read and recorded; the connection ends without a byte of
            # answer, as when a server or a proxy on the way goes down mid-request.
            self.close_connection = True
            return
        if script.get("passThrough"):
            self.serve(request if isinstance(request, dict) else {})
            return
        headers = dict(script.get("headers") or {})
        if script.get("issueToken"):
            email = (request or {}).get("email", "someone@example.com")
            headers["set-auth-token"] = self.server.state.issue_token(email)
        raw = script.get("raw")
        if raw is not None and "repeat" in script:
            raw = script.get("rawBefore", "") + raw * int(script["repeat"]) + script.get("rawAfter", "")
        self.answer(int(script.get("status", 200)), script.get("body"), headers, raw,
                    cut_after=script.get("cutAfter"), trickle=float(script.get("trickle", 0)))

    # -- the development behaviour --------------------------------------------------------

    def serve(self, request):
        state = self.server.state
        if self.path == SEND_CODE:
            email = request.get("email", "")
            if not isinstance(email, str) or not EMAIL.fullmatch(email) or request.get("type") != "sign-in":
                self.answer(400, {"code": "INVALID_EMAIL", "message": "Invalid email"})
                return
            with state.lock:
                state.codes[email] = state.code
            print(f"sign-in code for {email}: {state.code}", flush=True)
            self.answer(200, {"success": True})
        elif self.path == SIGN_IN:
            email, otp = request.get("email"), request.get("otp")
            with state.lock:
                expected = state.codes.get(email)
            if expected is None or otp != expected:
                self.answer(400, {"code": "INVALID_OTP", "message": "Invalid OTP"})
                return
            with state.lock:
                state.codes.pop(email, None)
            token = state.issue_token(email)
            self.answer(200, {"token": token, "user": {"id": email, "email": email}},
                        {"set-auth-token": token})
        elif self.path in (SIGN_OUT, DELETE_USER, CLEAN):
            token = self.bearer()
            with state.lock:
                email = state.sessions.get(token) if token else None
            if email is None:
                self.answer(401, {"code": "UNAUTHORIZED", "message": "Unauthorized"})
                return
            if self.path == CLEAN:
                self.clean(request)
                return
            with state.lock:
                if self.path == SIGN_OUT:
                    state.sessions.pop(token, None)
                else:
                    for t in [t for t, e in state.sessions.items() if e == email]:
                        del state.sessions[t]
            self.answer(200, {"success": True})
        else:
            self.answer(404, {"code": "NOT_FOUND"})

    def clean(self, request):
        transcript = request.get("transcript")
        mode = request.get("mode")
        if not isinstance(transcript, str) or not isinstance(mode, str):
            self.answer(400, {"code": "BAD_REQUEST"})
            return
        speak, _, write = mode.partition(">")
        if write and write != speak:
            # This server cannot translate; the client keeps the words as spoken.
            self.answer(200, {"text": transcript, "cleaned": False, "reason": "no translation here"})
            return
        text = tidy(transcript)
        if not text:
            self.answer(200, {"text": transcript, "cleaned": False, "reason": "empty"})
            return
        self.answer(200, {"text": text, "cleaned": True})

    # -- control ----------------------------------------------------------------------

    def control(self, raw):
        state = self.server.state
        try:
            request = json.loads(raw.decode("utf-8")) if raw else {}
        except ValueError:
            self.answer(400, {"error": "control requests take JSON"})
            return
        if self.path == "/_control/reset":
            state.reset()
            self.answer(200, {"ok": True})
        elif self.path == "/_control/script":
            scripts = request if isinstance(request, list) else [request]
            with state.lock:
                state.scripts.extend(scripts)
            self.answer(200, {"ok": True})
        elif self.path == "/_control/token":
            email = request.get("email", "someone@example.com")
            self.answer(200, {"token": state.issue_token(email)})
        elif self.path == "/_control/sessions":
            with state.lock:
                self.answer(200, {"emails": sorted(state.sessions.values())})
        else:
            self.answer(404, {"error": "unknown control"})


def is_loopback(host):
    if host.lower() == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def watch_stdin(stop):
    """Stops the server once standard input closes.

    Reads the descriptor itself, never sys.stdin: a thread blocked inside the buffered
    reader holds its lock, and the interpreter then aborts at exit ("Fatal Python error:
    _enter_buffered_busy") when it tries to close standard input.
    """
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    stop()


def main():
    parser = argparse.ArgumentParser(description="Quillvoice account server for development and tests")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on: loopback (127.0.0.1, ::1, localhost) unless --allow-remote")
    parser.add_argument("--allow-remote", action="store_true",
                        help="let --host be an address other computers can reach (its control endpoints mint tokens)")
    parser.add_argument("--port", type=int, default=8787, help="port; 0 picks a free one")
    parser.add_argument("--code", default="123456", help="the sign-in code every address receives")
    parser.add_argument("--script", help="a JSON file with a list of scripted answers to start with")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--stop-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the parent that started it is gone)")
    args = parser.parse_args()

    if not is_loopback(args.host):
        if not args.allow_remote:
            parser.error(f"--host {args.host} is reachable from other computers, and anyone who "
                         "reaches /_control/ gets session tokens; add --allow-remote if that is meant")
        sys.stderr.write(f"account-server: WARNING: listening on {args.host}, beyond this computer: "
                         "anyone who can reach it can mint session tokens through /_control/\n")
        sys.stderr.flush()

    server_class = ThreadingHTTPServer
    if ":" in args.host.strip("[]"):
        class ServerV6(ThreadingHTTPServer):
            address_family = socket.AF_INET6
        server_class = ServerV6
    server = server_class((args.host.strip("[]"), args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.code)
    server.verbose = args.verbose
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            server.state.scripts.extend(json.load(f))

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.stop_on_stdin_eof:
        threading.Thread(target=watch_stdin, args=(stop,), daemon=True).start()
    host, port = server.server_address[:2]
    shown = f"[{host}]" if ":" in host else host
    print(f"listening on http://{shown}:{port}", flush=True)
    server.serve_forever()
    server.server_close()
    # Handler threads may still be writing (a slow scripted answer); ending here without
    # the interpreter's shutdown keeps them from tripping over streams it closes.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
