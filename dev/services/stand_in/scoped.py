"""The stand-in scoped services: the cloud drive and the assistant each issue
capability tokens for the account of an access token, and answer calls
made with such a capability (folder listings of the cloud drive, the
assistant's turns).
The control call "scoped" bends the session answers of one service so that
tests can see the hub refuse them."""

import secrets
import threading
import time
import uuid

from .assistant import AssistantTurns
from .auth import read_prefixes
from .cloud import CloudDrive, share_id
from .server import error_reply, json_reply

SERVICES = {
    "cloud": {"session": "/cloud/savoli/v1/session", "prefix_key": "CLOUD_CAPABILITY_PREFIX", "root": True},
    "assistant": {"session": "/api/native-assistant/v1/session", "prefix_key": "ASSISTANT_CAPABILITY_PREFIX",
                  "root": False},
}
CLOUD_LIST_PATH = "/cloud/savoli/v1/list"
ASSISTANT_TURN_PATH = "/api/native-assistant/v2/turn"
ROOT_NAME = "Savoli"
ROOT_NAMESPACE = uuid.UUID("5b0c8a8e-7f0a-4a51-9d3c-2f1e6c7b9a10")

# Token shapes a test may ask for instead of a valid capability.
TOKEN_SHAPES = ("valid", "other_prefix", "secret_42", "secret_44", "four_pieces", "plus", "upper_uuid", "no_uuid")
# What the answer carries as its root: the service's own rule, none, null, or
# a root even where none belongs.
ROOT_MODES = ("default", "missing", "null", "present")

DEFAULT_ANSWER = {
    "lifetime_ms": 300000,   # expires_at = now + this (may be 0 or negative)
    "expires_at": None,      # an absolute value instead, any JSON value
    "token_shape": "valid",
    "root": "default",
    "account": None,         # answer for this account instead
}


def wall_ms():
    return int(time.time() * 1000)


class ScopedServices:
    def __init__(self, auth, webdrive_host, sample_data=False):
        self.auth = auth
        self.webdrive_host = webdrive_host
        prefixes = read_prefixes()
        self.prefixes = {name: prefixes[s["prefix_key"]] for name, s in SERVICES.items()}
        self.lock = threading.Lock()
        self.answers = {name: dict(DEFAULT_ANSWER) for name in SERVICES}
        self.capabilities = {}  # token -> {service, account, expires_at}
        self.issued = []        # {service, account_id} in order
        self.drive = CloudDrive(webdrive_host, sample_data)
        self.turns = AssistantTurns(sample_data)

    def install(self, services):
        r = services.router
        for name, service in SERVICES.items():
            r.add("api", "POST", service["session"], lambda request, name=name: self.session(request, name))
        r.add("api", "GET", CLOUD_LIST_PATH, self.cloud_list)
        r.add("api", "POST", ASSISTANT_TURN_PATH, self.assistant_turn)
        services.add_control("scoped", self.control_answer)
        self.drive.install(services)
        self.turns.install(services)
        services.counter_sources.append(self.counters)

    # --- the session request ---

    def root_of(self, account):
        folder = str(uuid.uuid5(ROOT_NAMESPACE, account["id"]))
        link = self.drive.root_link(account["id"], "https://%s/s/%s" % (self.webdrive_host, share_id(folder)))
        root = {"id": folder, "name": ROOT_NAME}
        if link is not None:
            root["link"] = link
        return root

    def token(self, name, shape):
        prefix = self.prefixes[name]
        if shape == "other_prefix":
            prefix = next(p for n, p in self.prefixes.items() if n != name)
        middle = str(uuid.uuid4())
        secret = secrets.token_urlsafe(32)  # 43 characters
        if shape == "upper_uuid":
            middle = middle.upper()
        elif shape == "no_uuid":
            middle = middle.replace("-", "")
        elif shape == "secret_42":
            secret = secret[:42]
        elif shape == "secret_44":
            secret += "A"
        elif shape == "four_pieces":
            secret += ".x"
        elif shape == "plus":
            secret = secret[:-1] + "+"
        return prefix + middle + "." + secret

    def session(self, request, name):
        if request.json() is None:
            return error_reply(400, "invalid_request")
        with self.auth.lock:
            record = self.auth.live_access(request)
            account = self.auth.session_account_of(record) if record else None
        if account is None:
            return error_reply(401, "invalid_token")
        with self.lock:
            wanted = self.answers[name]
            account = wanted["account"] or account
            token = self.token(name, wanted["token_shape"])
            expires_at = wanted["expires_at"]
            if expires_at is None:
                expires_at = wall_ms() + wanted["lifetime_ms"]
            root_mode = wanted["root"]
            if root_mode == "default":
                root_mode = "present" if SERVICES[name]["root"] else "null"
            answer = {"capability": token, "expires_at": expires_at, "account": account}
            if root_mode == "present":
                answer["root"] = self.root_of(account)
            elif root_mode == "null":
                answer["root"] = None
            if isinstance(expires_at, int):
                self.capabilities[token] = {"service": name, "account": account, "expires_at": expires_at}
            self.issued.append({"service": name, "account_id": account["id"]})
        return json_reply(200, answer)

    # --- calls made with a capability ---

    def capability_of(self, request, name):
        authorization = request.header("Authorization") or ""
        if not authorization.startswith("Bearer "):
            return None
        with self.lock:
            record = self.capabilities.get(authorization[len("Bearer "):])
        if record is None or record["service"] != name or wall_ms() >= record["expires_at"]:
            return None
        return record

    def cloud_list(self, request):
        record = self.capability_of(request, "cloud")
        if record is None:
            return error_reply(401, "invalid_capability")
        root = self.root_of(record["account"])
        pairs = request.query_pairs()
        if len(pairs) != 1 or pairs[0][0] != "folder":
            return error_reply(404, "unknown_folder")
        return self.drive.list_folder(root, record["account"], pairs[0][1])

    def assistant_turn(self, request):
        record = self.capability_of(request, "assistant")
        if record is None:
            return error_reply(401, "invalid_capability")
        return self.turns.turn(request)

    # --- control ---

    def control_answer(self, request):
        body = request.json()
        if body is None or body.get("service") not in SERVICES:
            return error_reply(400, "unknown_service")
        settings = {k: v for k, v in body.items() if k != "service"}
        if not set(settings) <= set(DEFAULT_ANSWER):
            return error_reply(400, "unknown_setting")
        if settings.get("token_shape", "valid") not in TOKEN_SHAPES:
            return error_reply(400, "unknown_token_shape")
        if settings.get("root", "default") not in ROOT_MODES:
            return error_reply(400, "unknown_root_mode")
        if not isinstance(settings.get("lifetime_ms", 0), int):
            return error_reply(400, "bad_lifetime")
        with self.lock:
            answer = self.answers[body["service"]]
            answer.update(settings)
            return json_reply(200, answer)

    def counters(self):
        with self.lock:
            return {"capabilities_issued": list(self.issued)}
