# SPDX-License-Identifier: Apache-2.0

"""A stand-in brain for tests: speaks the brain's HTTP protocol on loopback, scripted by a scenario file.

Started exactly like the real brain, from this folder:

    HALVO_BRIDGE_PORT=8765 HALVO_BRIDGE_TOKEN=... python3 -m app.bridge_server

A port of 0 binds a free port. Once listening, one line "stand-in brain listening on 127.0.0.1:<port>" goes to
standard output.

BRAIN_FIXTURE_SCENARIO names a JSON file, read again on every request so tests can change it between
requests (write it atomically). Every key is optional:

    {
      "auth": "token",            # "token": 401 unless "Bearer $HALVO_BRIDGE_TOKEN"; "refuse": 401 always;
                                  # "any": accept whatever credentials come, or none
      "log": "/path/requests.jsonl",   # one JSON line per request: method, path, query, headers, body
      "timing": "/path/timing.jsonl",  # one JSON line per answered request: method, path, and the monotonic
                                       # clock's seconds when its body was read and when its answer was sent
                                       # (or the client hung up on it)
      "dump": "/path/launch.json",     # written at start-up: argv, cwd, environment, pid
      "launches": "/path/launches.jsonl",   # one JSON line per start-up: pid (a record across restarts)
      "ignore_sigterm": false,         # read at start-up only
      "exit_at_start": null,           # an exit status: quit at once with it, like a broken brain (start-up only)
      "routes": {
        "GET /state": {answer},        # or a list of answers, taken one per request (the last one repeats)
        ...
      }
    }

An answer:

    {
      "status": 200,
      "json": <any JSON value>  | "text": "..." | "base64": "..." | "file": "/path",
                                       # the body (default: empty); "file": that file's bytes, read on each
                                       # answer, for bodies too large to keep in the scenario
      "content_type": "...",           # default from the body kind
      "headers": {"Name": "value"},
      "pad": 0,                        # this many blanks appended to the body
      "delay": 0.0,                    # seconds before anything is sent
      "hold": "/path/file",            # nothing is sent until this file exists (at most a minute)
      "trickle": {"chunk": 1, "interval": 0.1},   # the body in small pieces, with a pause before each
      "drop": "before_answer" | "mid_body",       # close the connection instead of answering fully
      "length": true                   # false: no Content-Length; the body ends when the connection closes
    }

Routes without a scripted answer give the protocol's plain answers (see DEFAULTS). Its pages are small
stand-ins too: "GET /screen/<name>" answers a page titled with the name that notes, for tests to read, the
host-close mark its first script saw and whether "pywebviewready" fired; "GET /hud" answers a HUD page whose
`window.halvo` records every call in `window.calls`; "GET /dock" answers app/dock.html, whose `window.dock`
records the application's calls in `window.dockLog` and whose links lead outside the brain.
"""

import base64
import hmac
import html
import json
import os
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

SCENARIO_VARIABLE = "BRAIN_FIXTURE_SCENARIO"

# A few bytes that look like a WAV file, for the speech route.
SPEECH_BYTES = b"RIFF\x24\x00\x00\x00WAVEfmt "


def dock_page():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dock.html"), encoding="utf-8") as f:
        return f.read()


def command_reply(body):
    try:
        text = json.loads(body.decode("utf-8")).get("text", "")
    except (ValueError, AttributeError, UnicodeDecodeError):
        text = ""
    return {"json": {"reply": "You said: %s" % text, "state": "speaking", "actions": [], "points": [],
                     "spoken": False}}


SCREEN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>%(name)s</title>
<script>
window.hostCloseAtFirstScript = document.documentElement.getAttribute("data-zorvik-host-close");
window.readyFired = false;
window.addEventListener("pywebviewready", function () { window.readyFired = true; });
</script></head>
<body><h1>%(name)s</h1></body></html>
"""

HUD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>hud</title></head>
<body><div class="panel"><span class="k"></span><span class="state"></span><div class="eq"><span></span></div></div>
<script>
window.calls = [];
window.halvo = {};
["setState", "setTranscript", "setActivity", "setLevel", "setDocked", "setNative", "setLayout", "setHover",
 "agentPlan", "agentStepStart", "agentStepResult", "agentDone", "askConnect"].forEach(function (name) {
  window.halvo[name] = function () { window.calls.push([name].concat(Array.prototype.slice.call(arguments))); };
});
</script></body></html>
"""


def page(markup):
    return {"text": markup, "content_type": "text/html; charset=utf-8"}


def screen_page(path):
    return page(SCREEN_PAGE % {"name": html.escape(path[len("/screen/"):])})


DEFAULTS = {
    "GET /health": lambda body: {"json": {"ok": True}},
    "GET /state": lambda body: {"json": {"first_run": False, "assistant_name": "Zorvik"}},
    "GET /agent-events": lambda body: {"json": {"events": []}},
    "GET /reply-speech": lambda body: {"json": {"begun": False}},
    "GET /points": lambda body: {"json": {"points": []}},
    "GET /nudges": lambda body: {"json": {"nudges": []}},
    "POST /command": command_reply,
    "POST /rpc": lambda body: {"json": {"ok": True, "result": None}},
    "POST /speech": lambda body: {"base64": base64.b64encode(SPEECH_BYTES).decode(), "content_type": "audio/wav"},
    "POST /transcribe": lambda body: {"json": {"text": ""}},
    "POST /realtime/session": lambda body: {"json": {"available": False,
                                                     "why": "The stand-in brain has no realtime voice."}},
    "POST /hush": lambda body: {"json": {"ok": True}},
    "POST /observe": lambda body: {"json": {"spoke": False}},
    "GET /layout": lambda body: {"json": {"notch": [200, 32], "bar": [440, 37], "panel": [501, 620]}},
    "GET /cards": lambda body: {"json": {"cards": []}},
    "POST /cards/decision": lambda body: {"json": {"ok": True}},
    "GET /dock": lambda body: page(dock_page()),
    "GET /hud": lambda body: page(HUD_PAGE),
}


class Scenario:
    """The scenario file, re-read on every request; per-route answer counters restart when it changes."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.text = None
        self.data = {}
        self.served = {}

    def current(self):
        if not self.path:
            return self.data
        try:
            with open(self.path, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return self.data
        with self.lock:
            if text != self.text:
                try:
                    self.data = json.loads(text) if text.strip() else {}
                except ValueError:
                    self.data = {}
                self.text = text
                self.served = {}
            return self.data

    def answer(self, route, body):
        scripted = self.current().get("routes", {}).get(route)
        if isinstance(scripted, list) and scripted:
            with self.lock:
                n = self.served.get(route, 0)
                self.served[route] = n + 1
            return scripted[min(n, len(scripted) - 1)]
        if isinstance(scripted, dict):
            return scripted
        default = DEFAULTS.get(route)
        if default:
            return default(body)
        if route.startswith("GET /screen/"):
            return screen_page(route[len("GET "):])
        return {"status": 404, "json": {"error": "no route " + route}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    server_version = "StandInBrain/1"

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def log_message(self, format, *args):
        pass  # the request log below is the record; keep the test output quiet

    def serve(self, method):
        url = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        received = time.monotonic()
        scenario = self.server.scenario
        data = scenario.current()
        authorized = self.authorized(data.get("auth", "token"))
        self.record(data.get("log"), method, url, body, authorized)
        if not authorized:
            self.send_body(401, b'{"detail": "bad token"}', "application/json", {})
            return
        try:
            self.perform(scenario.answer("%s %s" % (method, url.path), body))
        finally:
            # Also for an answer the client hung up on (one larger than it reads).
            self.record_timing(data.get("timing"), method, url, received)

    def authorized(self, mode):
        if mode == "any":
            return True
        if mode == "refuse":
            return False
        token = os.environ.get("HALVO_BRIDGE_TOKEN", "")
        sent = self.headers.get("Authorization", "")
        return bool(token) and hmac.compare_digest(sent.encode(), ("Bearer " + token).encode())

    def record(self, path, method, url, body, authorized):
        if not path:
            return
        entry = {
            "method": method,
            "path": url.path,
            "query": parse_qs(url.query, keep_blank_values=True),
            "raw_query": url.query,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
            "body_base64": base64.b64encode(body).decode(),
            "authorized": authorized,
            "client_port": self.client_address[1],
        }
        with self.server.log_lock:
            with open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def record_timing(self, path, method, url, received):
        if not path:
            return
        entry = {"method": method, "path": url.path, "received": received, "answered": time.monotonic()}
        with self.server.log_lock:
            with open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def perform(self, answer):
        hold = answer.get("hold")
        if hold:
            deadline = time.monotonic() + 60
            while not os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.01)
        time.sleep(float(answer.get("delay", 0)))
        body, content_type = self.body_of(answer)
        drop = answer.get("drop")
        if drop == "before_answer":
            self.drop()
            return
        status = int(answer.get("status", 200))
        headers = answer.get("headers", {})
        if drop == "mid_body":
            self.send_head(status, len(body), content_type, headers)
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.drop()
            return
        if answer.get("length", True) is False:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Connection", "close")
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.drop()
            return
        trickle = answer.get("trickle")
        if trickle:
            self.send_head(status, len(body), content_type, headers)
            chunk = max(1, int(trickle.get("chunk", 1)))
            for start in range(0, len(body), chunk):
                time.sleep(float(trickle.get("interval", 0.1)))
                self.wfile.write(body[start : start + chunk])
                self.wfile.flush()
            return
        self.send_body(status, body, content_type, headers)

    @staticmethod
    def body_of(answer):
        if "json" in answer:
            body, kind = json.dumps(answer["json"]).encode("utf-8"), "application/json"
        elif "text" in answer:
            body, kind = answer["text"].encode("utf-8"), "text/plain; charset=utf-8"
        elif "base64" in answer:
            body, kind = base64.b64decode(answer["base64"]), "application/octet-stream"
        elif "file" in answer:
            with open(answer["file"], "rb") as f:
                body, kind = f.read(), "application/octet-stream"
        else:
            body, kind = b"", "application/json"
        body += b" " * int(answer.get("pad", 0))
        return body, answer.get("content_type", kind)

    def send_head(self, status, length, content_type, headers):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()

    def send_body(self, status, body, content_type, headers):
        self.send_head(status, len(body), content_type, headers)
        self.wfile.write(body)
        self.wfile.flush()

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer (an aborted download, a timeout) is part of the tests, not an error.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def dump_launch(path):
    launch = {"argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ), "pid": os.getpid()}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(launch, f)


def main():
    scenario = Scenario(os.environ.get(SCENARIO_VARIABLE, ""))
    settings = scenario.current()
    if settings.get("ignore_sigterm"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if settings.get("dump"):
        dump_launch(settings["dump"])
    if settings.get("launches"):
        with open(settings["launches"], "a", encoding="utf-8") as f:
            f.write(json.dumps({"pid": os.getpid()}) + "\n")
    if settings.get("exit_at_start") is not None:
        sys.exit(int(settings["exit_at_start"]))

    port = int(os.environ.get("HALVO_BRIDGE_PORT", "8765"))
    server = Server(("127.0.0.1", port), Handler)
    server.scenario = scenario
    server.log_lock = threading.Lock()
    print("stand-in brain listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
