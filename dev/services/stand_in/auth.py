"""The stand-in auth service: device sign-in with PKCE (S256), token
exchange, rotating refresh tokens with idempotent retries, session checks,
revocation, and the approval page on the sign-in host."""

import base64
import hashlib
import hmac
import html
import json
import math
import os
import secrets
import threading
import time

from .server import Reply, error_reply, html_reply, json_reply

API = "/native-auth/v1/"
APPROVE_PATH = "/native-auth/approve"
SCOPE = "suite.use"
USER_CODE_LETTERS = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"
# Polls a little early still count as on time: the client measures its
# interval from before its request left, this service from its arrival.
POLL_SLACK_S = 0.5
PREFIX_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "token-prefixes.env")

DEFAULT_CONFIG = {
    "code_expires_in": 300,
    "poll_interval": 5,
    "enforce_interval": True,
    "retry_after": None,
    "access_expires_in": 900,
    "refresh_expires_in": 2592000,
    "session_expires_in": None,
    "revoke_status": 200,
    "session_account": None,
    "accounts": [
        {"id": "emp-0001", "name": "สมหญิง ใจดี"},
        {"id": "emp-0002", "name": "Niran Chaiyaporn"},
    ],
}


def read_prefixes(path=PREFIX_FILE):
    prefixes = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                name, value = line.split("=", 1)
                prefixes[name] = value
    return prefixes


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def is_account(value):
    return (isinstance(value, dict) and set(value) == {"id", "name"}
            and all(isinstance(v, str) for v in value.values()))


def strings(body, *names):
    """The named string members of a JSON object body, or None."""
    if body is None or not all(isinstance(body.get(n), str) for n in names):
        return None
    return [body[n] for n in names]


class SignIn:
    def __init__(self, client_id, challenge, device_name, user_code, now, expires_in):
        self.client_id = client_id
        self.challenge = challenge
        self.device_name = device_name
        self.user_code = user_code
        self.expires_at = now + expires_in
        self.last_poll = now
        self.status = "pending"  # then approved, denied or expired
        self.account = None
        self.used = False

    def refresh_status(self, now):
        if self.status == "pending" and now >= self.expires_at:
            self.status = "expired"
        return self.status


class AuthService:
    def __init__(self, signin_host):
        self.signin_host = signin_host
        prefixes = read_prefixes()
        self.access_prefix = prefixes["ACCESS_TOKEN_PREFIX"]
        self.refresh_prefix = prefixes["REFRESH_TOKEN_PREFIX"]
        self.lock = threading.Lock()
        self.config = json.loads(json.dumps(DEFAULT_CONFIG))
        self.sign_ins = {}  # device code -> SignIn
        self.by_user_code = {}
        self.access_tokens = {}  # token -> {account, client_id, expires_at}
        self.refresh_tokens = {}  # token -> {account, client_id, expires_at, state, request_id, reply}
        self.counts = {"refreshes_spent": 0, "refresh_replays": 0, "refreshes_refused": 0, "revokes": 0}

    def install(self, services):
        r = services.router
        r.add("api", "POST", API + "start", self.start)
        r.add("api", "POST", API + "poll", self.poll)
        r.add("api", "POST", API + "token", self.token)
        r.add("api", "GET", API + "session", self.session)
        r.add("api", "POST", API + "revoke", self.revoke)
        r.add("signin", "GET", APPROVE_PATH, self.approval_page)
        r.add("signin", "POST", APPROVE_PATH, self.approval_answer)
        services.add_control("approve", lambda q: self.control_decide(q, "approved"))
        services.add_control("deny", lambda q: self.control_decide(q, "denied"))
        services.add_control("expire", lambda q: self.control_decide(q, "expired"))
        services.add_control("config", self.control_config)
        services.add_control("expire-access", self.control_expire_access)
        services.counter_sources.append(self.counters)

    # --- the hub's endpoints ---

    def start(self, request):
        members = strings(request.json(), "client_id", "code_challenge", "code_challenge_method", "device_name")
        if members is None:
            return error_reply(400, "invalid_request")
        client_id, challenge, method, device_name = members
        if method != "S256" or len(challenge) != 43 or not client_id or not device_name:
            return error_reply(400, "invalid_request")
        with self.lock:
            now = time.monotonic()
            user_code = self._new_user_code()
            device_code = secrets.token_urlsafe(32)
            sign_in = SignIn(client_id, challenge, device_name, user_code, now, self.config["code_expires_in"])
            self.sign_ins[device_code] = sign_in
            self.by_user_code[user_code] = sign_in
            return json_reply(200, {
                "device_code": device_code,
                "user_code": user_code,
                "expires_in": self.config["code_expires_in"],
                "interval": self.config["poll_interval"],
                "verification_uri_complete": "https://%s%s?code=%s" % (self.signin_host, APPROVE_PATH, user_code),
            })

    def poll(self, request):
        members = strings(request.json(), "device_code")
        if members is None:
            return error_reply(400, "invalid_request")
        with self.lock:
            now = time.monotonic()
            sign_in = self.sign_ins.get(members[0])
            if sign_in is None:
                return error_reply(400, "invalid_grant")
            interval = self.config["poll_interval"]
            if self.config["enforce_interval"] and now - sign_in.last_poll < interval - POLL_SLACK_S:
                answer = {"error": "slow_down"}
                if self.config["retry_after"] is not None:
                    answer["retry_after"] = self.config["retry_after"]
                return json_reply(429, answer)
            sign_in.last_poll = now
            return json_reply(200, {"status": sign_in.refresh_status(now), "interval": interval})

    def token(self, request):
        body = request.json()
        grant = body.get("grant_type") if body else None
        if grant == "device_code":
            return self._device_grant(body)
        if grant == "refresh_token":
            return self._refresh_grant(body)
        return error_reply(400, "unsupported_grant_type")

    def _device_grant(self, body):
        members = strings(body, "code_verifier", "device_code")
        if members is None:
            return error_reply(400, "invalid_request")
        verifier, device_code = members
        with self.lock:
            now = time.monotonic()
            sign_in = self.sign_ins.get(device_code)
            if sign_in is None or sign_in.used:
                return error_reply(400, "invalid_grant")
            if not hmac.compare_digest(s256(verifier), sign_in.challenge):
                return error_reply(400, "invalid_grant")
            status = sign_in.refresh_status(now)
            if status == "pending":
                return error_reply(400, "authorization_pending")
            if status == "expired":
                return error_reply(400, "expired_token")
            if status == "denied":
                return error_reply(403, "access_denied")
            sign_in.used = True
            return Reply(200, self._issue(sign_in.account, sign_in.client_id, now),
                         [("Content-Type", "application/json")])

    def _refresh_grant(self, body):
        members = strings(body, "refresh_token", "request_id")
        if members is None or not members[1]:
            return error_reply(400, "invalid_request")
        token, request_id = members
        with self.lock:
            now = time.monotonic()
            record = self.refresh_tokens.get(token)
            if record is None or record["state"] == "revoked":
                self.counts["refreshes_refused"] += 1
                return error_reply(401, "invalid_grant")
            if record["state"] == "spent":
                if hmac.compare_digest(record["request_id"], request_id):
                    # A retry of the same refresh: the same answer again.
                    self.counts["refresh_replays"] += 1
                    return Reply(200, record["reply"], [("Content-Type", "application/json")])
                self.counts["refreshes_refused"] += 1
                return error_reply(401, "invalid_grant")
            if now >= record["expires_at"]:
                self.counts["refreshes_refused"] += 1
                return error_reply(400, "expired_token")
            reply = self._issue(record["account"], record["client_id"], now)
            record.update(state="spent", request_id=request_id, reply=reply)
            self.counts["refreshes_spent"] += 1
            return Reply(200, reply, [("Content-Type", "application/json")])

    def _new_user_code(self):
        while True:
            letters = [secrets.choice(USER_CODE_LETTERS) for _ in range(8)]
            code = "".join(letters[:4]) + "-" + "".join(letters[4:])
            if code not in self.by_user_code:
                return code

    def _issue(self, account, client_id, now):
        access = self.access_prefix + secrets.token_urlsafe(32)
        refresh = self.refresh_prefix + secrets.token_urlsafe(32)
        self.access_tokens[access] = {
            "account": account, "client_id": client_id,
            "expires_at": now + self.config["access_expires_in"],
        }
        self.refresh_tokens[refresh] = {
            "account": account, "client_id": client_id,
            "expires_at": now + self.config["refresh_expires_in"],
            "state": "live", "request_id": None, "reply": None,
        }
        return json.dumps({
            "access_token": access,
            "refresh_token": refresh,
            "token_type": "Bearer",
            "expires_in": self.config["access_expires_in"],
            "refresh_expires_in": self.config["refresh_expires_in"],
            "scope": SCOPE,
            "account": account,
        }, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def live_access(self, request):
        """The record of the request's bearer when it is a live access token;
        the caller holds the lock."""
        authorization = request.header("Authorization") or ""
        if not authorization.startswith("Bearer "):
            return None
        record = self.access_tokens.get(authorization[len("Bearer "):])
        if record is None or time.monotonic() >= record["expires_at"]:
            return None
        return record

    def session_account_of(self, record):
        """The account a session check reports for an access token's record;
        the caller holds the lock."""
        return self.config["session_account"] or record["account"]

    def session(self, request):
        with self.lock:
            now = time.monotonic()
            record = self.live_access(request)
            if record is None:
                return error_reply(401, "invalid_token")
            expires_in = self.config["session_expires_in"]
            if expires_in is None:
                expires_in = max(1, math.ceil(record["expires_at"] - now))
            return json_reply(200, {
                "authenticated": True,
                "client_id": record["client_id"],
                "scope": SCOPE,
                "account": self.session_account_of(record),
                "expires_in": expires_in,
            })

    def revoke(self, request):
        members = strings(request.json(), "refresh_token")
        if members is None:
            return error_reply(400, "invalid_request")
        with self.lock:
            record = self.refresh_tokens.get(members[0])
            if record is not None:
                record["state"] = "revoked"
            self.counts["revokes"] += 1
            status = self.config["revoke_status"]
        return Reply(204) if status == 204 else json_reply(status, {})

    # --- the approval page on the sign-in host ---

    def approval_page(self, request):
        pairs = request.query_pairs()
        code = pairs[0][1] if len(pairs) == 1 and pairs[0][0] == "code" else None
        with self.lock:
            sign_in = self.by_user_code.get(code) if code else None
            if sign_in is None or sign_in.refresh_status(time.monotonic()) != "pending":
                return html_reply(404, "<!doctype html><title>Sign-in</title><p>No sign-in waits for this code.</p>")
            device = html.escape(sign_in.device_name)
            accounts = self.config["accounts"]
        options = "".join('<option value="%s">%s</option>' % (html.escape(a["id"]), html.escape(a["name"]))
                          for a in accounts)
        return html_reply(200, (
            "<!doctype html><meta charset=utf-8><title>Sign-in</title>"
            "<h1>%s</h1><p>Device: %s</p>"
            '<form method=post><input type=hidden name=code value="%s">'
            "<select name=account>%s</select>"
            "<button name=decision value=approve>Approve</button>"
            "<button name=decision value=deny>Deny</button></form>")
            % (html.escape(code), device, html.escape(code), options))

    def approval_answer(self, request):
        form = request.form()
        decision = {"approve": "approved", "deny": "denied"}.get(form.get("decision"))
        if decision is None:
            return html_reply(400, "<!doctype html><p>Choose approve or deny.</p>")
        status, _ = self._decide(form.get("code", ""), decision, form.get("account"))
        if status != 200:
            return html_reply(status, "<!doctype html><p>This code cannot be answered now.</p>")
        return html_reply(200, "<!doctype html><meta charset=utf-8><p>Done: %s. Return to the app.</p>" % decision)

    # --- control ---

    def _decide(self, user_code, decision, account_id=None):
        with self.lock:
            sign_in = self.by_user_code.get(user_code)
            if sign_in is None:
                return 404, "unknown_code"
            if sign_in.refresh_status(time.monotonic()) != "pending":
                return 409, "not_pending"
            if decision == "approved":
                accounts = self.config["accounts"]
                chosen = [a for a in accounts if a["id"] == account_id] if account_id else accounts[:1]
                if not chosen:
                    return 404, "unknown_account"
                sign_in.account = chosen[0]
            sign_in.status = decision
            return 200, None

    def control_decide(self, request, decision):
        body = request.json() or {}
        status, error = self._decide(body.get("user_code", ""), decision, body.get("account_id"))
        return json_reply(200, {}) if status == 200 else error_reply(status, error)

    def control_config(self, request):
        body = request.json()
        if body is None or not set(body) <= set(DEFAULT_CONFIG):
            return error_reply(400, "unknown_setting")
        if "accounts" in body and not (isinstance(body["accounts"], list) and body["accounts"]
                                       and all(is_account(a) for a in body["accounts"])):
            return error_reply(400, "bad_accounts")
        if body.get("session_account") is not None and not is_account(body["session_account"]):
            return error_reply(400, "bad_account")
        with self.lock:
            self.config.update(body)
            return json_reply(200, self.config)

    def control_expire_access(self, _request):
        with self.lock:
            now = time.monotonic()
            for record in self.access_tokens.values():
                record["expires_at"] = min(record["expires_at"], now)
        return json_reply(200, {})

    def counters(self):
        with self.lock:
            result = dict(self.counts)
            result["sign_ins"] = [
                {"user_code": s.user_code, "status": s.status, "client_id": s.client_id,
                 "device_name": s.device_name}
                for s in self.by_user_code.values()
            ]
            return result
