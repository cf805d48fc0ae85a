#!/usr/bin/python3
"""Stand-in for a bridge-capable editor (Ravik, Kelto or Linto), as the hub
finds and talks to it. It shares no code with the hub.

  stand_in_editor.py --app ravik --folder <private folder> --account-id <id>
                     --executable <path> [--app-version 1.4.0]
                     [--record-pid <pid>] [--listener-uid <uid>]
                     [--tools <folder>] [--exit-on-stdin-eof]

At start it computes its device identity with the stand-in Windows tools
below --tools (default SystemRoot) and the label of dev/token-prefixes.env,
listens on a free
127.0.0.1 port, writes its record "<app>.json" atomically (temporary file,
mode 0600, rename) and prints one JSON line: ready, pid, port, control_port,
token, peer_instance, device_id.

--record-pid puts another process id into the record; --listener-uid (root
only) opens the editor's listening socket as that user. Started by a Windows
program under Wine, it is given the folder as a Windows path, which it opens
in the prefix's drive folders, and --exit-on-stdin-eof, since Wine can end
no program of its host system: it stops when its standard input closes.

Each connection carries one request line, read strictly (exactly the ten
members, token compared in constant time, leases checked) and recorded, and
one reply line from a scripted document. A request it refuses is answered
by closing the connection.

Control (127.0.0.1:control_port, one JSON line each way):
  {"cmd":"fault","fault":{...}}  how the next replies go, until "clear":
      kind "silent" (never answer), "close" (close without answering),
      "raw" (send base64 "line" as it is), "trailing" (the reply and more
      bytes in one send), "crlf" (the line ends in CR LF), "restart"
      (publish a new token before answering); with any kind or none:
      "set" (members to replace or add), "drop" (members to remove),
      "result_bytes" (a result whose compact form has that many bytes),
      "pad_to" (white space before the line feed up to that line length)
  {"cmd":"clear"}
  {"cmd":"requests"}  -> {"lines":[base64...],"connections":n,"bytes":n}
  {"cmd":"restart","what":"token"|"instance"}  -> a new record is published
"""
import argparse
import base64
import hmac
import json
import os
import secrets
import socket
import subprocess
import sys
import threading
import hashlib

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "windows-tools"))
import stand_in_tool  # noqa: E402

LABEL_FILE = os.path.join(HERE, "..", "token-prefixes.env")
MAX_LINE = 65536
REQUEST_KEYS = ["protocolVersion", "method", "requestId", "peerInstance", "accountId", "deviceId", "token",
                "leaseId", "activeDocument", "call"]
TOOL_NAMES = ("doc_inspect", "command_run", "command_list")


def identity_label():
    with open(LABEL_FILE, encoding="ascii") as f:
        for line in f:
            if line.startswith("DEVICE_IDENTITY_LABEL="):
                return line.rstrip("\n").split("=", 1)[1]
    raise SystemExit("no DEVICE_IDENTITY_LABEL in " + LABEL_FILE)


def run_tool(tools, below, arguments):
    # The stand-in tools are scripts too; a loaded machine has taken more than
    # the hub's own 3 s to start one, and the hub's budget is not tested here.
    program = os.path.join(tools, *below.split("/"))
    done = subprocess.run([program] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60, check=True)
    return done.stdout.decode("utf-8")


def device_identity(tools):
    registry = run_tool(tools, "System32/reg.exe",
                        ["query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid", "/reg:64"])
    guid = next(line for line in registry.split("\n") if "MachineGuid" in line).split()[-1]
    sid = run_tool(tools, "System32/whoami.exe", ["/user", "/fo", "csv", "/nh"]).strip().rsplit(",", 1)[-1].strip('"')
    data = b"".join(part.encode("utf-8") + b"\0" for part in (identity_label(), "windows", guid, sid))
    return hashlib.sha256(data).hexdigest()


def refuse_repeats(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key")
    return dict(pairs)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=False)


class Editor:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.device_id = device_identity(options.tools or os.environ["SystemRoot"])
        self.token = secrets.token_hex(32)
        self.instance = "instance-" + secrets.token_hex(8)
        self.leases = set()
        self.revision = 1
        self.fault = {}
        self.lines = []
        self.connections = 0
        self.bytes = 0
        self.listener = self.open_listener()
        self.control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.control.bind(("127.0.0.1", 0))
        self.control.listen(8)
        self.publish()

    def open_listener(self):
        uid = self.options.listener_uid
        if uid is not None:
            os.setresuid(uid, uid, 0)
        try:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
        finally:
            if uid is not None:
                os.setresuid(0, 0, 0)
        return listener

    @property
    def port(self):
        return self.listener.getsockname()[1]

    def publish(self):
        record = {
            "protocolVersion": 1,
            "app": self.options.app,
            "pid": self.options.record_pid or os.getpid(),
            "port": self.port,
            "peerInstance": self.instance,
            "executable": self.options.executable,
            "accountId": self.options.account_id,
            "deviceId": self.device_id,
            "token": self.token,
        }
        path = os.path.join(stand_in_tool.local_path(self.options.folder), self.options.app + ".json")
        temporary = path + ".tmp-" + secrets.token_hex(4)
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w", encoding="utf-8") as out:
            out.write(json.dumps(record))
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)

    def restart(self, what):
        with self.lock:
            if what == "token":
                self.token = secrets.token_hex(32)
            else:
                self.instance = "instance-" + secrets.token_hex(8)
            self.leases.clear()
            self.publish()
            return {"token": self.token, "peer_instance": self.instance}

    # One request line, strictly; None when it is refused.
    def check_request(self, line):
        try:
            request = json.loads(line.decode("utf-8"), object_pairs_hook=refuse_repeats)
        except ValueError:
            return None
        if not isinstance(request, dict) or list(request.keys()) != REQUEST_KEYS:
            return None
        if request["protocolVersion"] != 1 or request["method"] not in ("context", "execute"):
            return None
        texts = ("requestId", "peerInstance", "accountId", "deviceId", "token", "leaseId")
        if not all(isinstance(request[key], str) for key in texts):
            return None
        with self.lock:
            token_ok = hmac.compare_digest(request["token"].encode("utf-8"), self.token.encode("utf-8"))
            same = (request["peerInstance"] == self.instance and request["accountId"] == self.options.account_id
                    and request["deviceId"] == self.device_id)
            leases = set(self.leases)
        if not token_ok or not same:
            return None
        if request["method"] == "context":
            if request["leaseId"] != "" or request["activeDocument"] is not None or request["call"] is not None:
                return None
        else:
            call = request["call"]
            if request["leaseId"] not in leases or not isinstance(request["activeDocument"], dict):
                return None
            if not isinstance(call, dict) or list(call.keys()) != ["id", "name", "arguments"]:
                return None
            if call["name"] not in TOOL_NAMES or not isinstance(call["arguments"], dict):
                return None
        return request

    def reply_for(self, request):
        with self.lock:
            if request["method"] == "context":
                lease = "lease-" + secrets.token_hex(8)
                self.leases.add(lease)
                result = {"hasDocument": True}
            else:
                lease = request["leaseId"]
                self.revision += 1
                result = {"undoAvailable": True, "commandLabel": request["call"]["name"],
                          "pendingUserInput": False, "hasDocument": True}
            return {
                "protocolVersion": 1,
                "requestId": request["requestId"],
                "peerInstance": self.instance,
                "accountId": self.options.account_id,
                "deviceId": self.device_id,
                "appVersion": self.options.app_version,
                "leaseId": lease,
                "activeDocument": {"id": "doc-1", "epoch": "1", "revision": str(self.revision)},
                "context": {"title": "Demo project", "dirty": False},
                "result": result,
            }

    def reply_line(self, reply, fault):
        for key, value in fault.get("set", {}).items():
            reply[key] = value
        for key in fault.get("drop", []):
            reply.pop(key, None)
        if "result_bytes" in fault:
            reply["result"] = "x" * (fault["result_bytes"] - 2)
        text = compact(reply).encode("utf-8")
        end = b"\r\n" if fault.get("kind") == "crlf" else b"\n"
        if "pad_to" in fault:
            text += b" " * (fault["pad_to"] - len(text) - len(end))
        return text + end

    def serve_connection(self, connection):
        with connection:
            line = b""
            while b"\n" not in line and len(line) <= MAX_LINE:
                piece = connection.recv(65536)
                if not piece:
                    break
                line += piece
            with self.lock:
                self.connections += 1
                self.bytes += len(line)
                if line:
                    self.lines.append(base64.b64encode(line).decode("ascii"))
                fault = dict(self.fault)
            if not line.endswith(b"\n") or line.count(b"\n") != 1:
                return
            kind = fault.get("kind")
            if kind == "silent":
                connection.settimeout(30)
                try:
                    connection.recv(1)
                except OSError:
                    pass
                return
            if kind == "close":
                return
            if kind == "raw":
                connection.sendall(base64.b64decode(fault["line"]))
                return
            request = self.check_request(line[:-1])
            if request is None:
                return
            reply = self.reply_for(request)
            if kind == "restart":
                self.restart("token")
            data = self.reply_line(reply, fault)
            if kind == "trailing":
                data += b"{}\n"
            try:
                connection.sendall(data)
            except OSError:
                pass

    def serve_editor(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.serve_connection, args=(connection,), daemon=True).start()

    def handle_control(self, command):
        if command["cmd"] == "fault":
            with self.lock:
                self.fault = command["fault"]
            return {"ok": True}
        if command["cmd"] == "clear":
            with self.lock:
                self.fault = {}
            return {"ok": True}
        if command["cmd"] == "requests":
            with self.lock:
                return {"lines": list(self.lines), "connections": self.connections, "bytes": self.bytes}
        if command["cmd"] == "restart":
            return self.restart(command["what"])
        return {"error": "unknown command"}

    def serve_control(self):
        while True:
            connection, _ = self.control.accept()
            with connection:
                data = b""
                while not data.endswith(b"\n"):
                    piece = connection.recv(65536)
                    if not piece:
                        break
                    data += piece
                if data:
                    answer = self.handle_control(json.loads(data))
                    connection.sendall(compact(answer).encode("utf-8") + b"\n")


def exit_on_stdin_eof():
    stand_in_tool.wait_for_input_end()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, choices=("ravik", "kelto", "linto"))
    parser.add_argument("--folder", required=True)
    parser.add_argument("--account-id", required=True)
    parser.add_argument("--executable", required=True)
    parser.add_argument("--app-version", default="1.4.0")
    parser.add_argument("--record-pid", type=int)
    parser.add_argument("--listener-uid", type=int)
    parser.add_argument("--tools")
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    options = parser.parse_args()
    if stand_in_tool.is_drive_path(options.folder):
        os.environ["SAVOLI_STAND_IN_DRIVES"] = stand_in_tool.wine_drives_folder()
    editor = Editor(options)
    threading.Thread(target=editor.serve_editor, daemon=True).start()
    if options.exit_on_stdin_eof:
        threading.Thread(target=exit_on_stdin_eof, daemon=True).start()
    # The ready line goes whole, also into a socket Wine left non-blocking.
    os.set_blocking(sys.stdout.fileno(), True)
    ready = {"ready": True, "pid": os.getpid(), "port": editor.port, "control_port": editor.control.getsockname()[1],
             "token": editor.token, "peer_instance": editor.instance, "device_id": editor.device_id}
    sys.stdout.write(compact(ready) + "\n")
    sys.stdout.flush()
    editor.serve_control()


main()
