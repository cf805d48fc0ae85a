"""The stand-in release service: for any app, the signed stable feed, the two
employee-test feeds and the packages they name, signed with the test key
that dev/make-release-key made. The control call "releases" sets how one
feed of one app answers (a signed manifest with chosen fields, a status, a
redirect, a body cut short, an oversized body or a gzip body), so that
tests can walk every outcome of the hub's feed logic. A package can also be
generated: any size, streamed from one repeated block, never held whole.
Given a folder of real installers ("<app>.msi", "<app>.zip"), it publishes
those by default instead of pattern bytes."""

import base64
import copy
import gzip
import hashlib
import json
import os
import threading
import time

import nacl.signing

from .server import Reply, StreamedBody, error_reply, json_reply, pattern_bytes

TARGET = "x86_64-pc-windows-msvc"
CHANNELS = {
    "stable": {"prefix": "/native-updates/", "feeds": {"latest.json": "windows-msi"}, "schema": 1},
    "employee-test": {"prefix": "/native-test-updates/",
                      "feeds": {"managed.json": "windows-managed-zip", "latest.json": "windows-msi"}, "schema": 2},
}
EXTENSIONS = {"windows-msi": "msi", "windows-managed-zip": "zip"}
ANSWERS = ("manifest", "status", "redirect", "drop_body", "large_body", "gzip")
LARGE_BODY_BYTES = 300000
GENERATED_BLOCK_BYTES = 1 << 20
MAX_GENERATED_BYTES = 1 << 34
DEFAULT_VERSION = "1.2.0"
DEFAULT_LIFETIME_S = {"stable": 30 * 86400, "employee-test": 3 * 86400}
# PKCS#8 of an Ed25519 key: this header, then the 32-byte seed.
PKCS8_ED25519_PREFIX = bytes.fromhex("302e020100300506032b657004220420")

DEFAULT_SETTING = {
    "answer": "manifest",
    "status": None,       # "status" and "redirect": the status to send
    "location": None,     # "redirect": the Location header (default: the same feed of another app)
    "fields": {},         # manifest members to replace or add (any JSON values); null removes one
    "expired": False,     # issued two hours ago, expired an hour ago
    "form": "object",     # the envelope and manifest as JSON objects or as arrays
    "package": None,      # base64 of the package bytes (default: pattern bytes)
    "chunked": False,     # "large_body": no Content-Length
    "generated": None,    # a package of this many bytes, streamed (instead of "package")
}


class GeneratedPackage(StreamedBody):
    """`size` bytes of one repeated block of pattern bytes; the SHA-256 is
    worked out once per size, block by block."""

    _block = None
    _digests = {}
    _lock = threading.Lock()

    def __init__(self, size):
        self.size = size
        with GeneratedPackage._lock:
            if GeneratedPackage._block is None:
                GeneratedPackage._block = pattern_bytes(GENERATED_BLOCK_BYTES)
            digest = GeneratedPackage._digests.get(size)
            if digest is None:
                hasher = hashlib.sha256()
                for piece in self.pieces():
                    hasher.update(piece)
                digest = GeneratedPackage._digests[size] = hasher.hexdigest()
        self.sha256 = digest

    def pieces(self):
        block = memoryview(GeneratedPackage._block)
        left = self.size
        while left > 0:
            piece = block[:min(left, len(block))]
            left -= len(piece)
            yield piece


def load_signing_key(path):
    with open(path, encoding="ascii") as f:
        body = "".join(line.strip() for line in f if not line.startswith("-----"))
    der = base64.b64decode(body, validate=True)
    if len(der) != 48 or not der.startswith(PKCS8_ED25519_PREFIX):
        raise ValueError("not an Ed25519 private key: " + path)
    return nacl.signing.SigningKey(der[16:])


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


class ReleaseService:
    def __init__(self, key_file, base_url, packages_dir=""):
        self.key = load_signing_key(key_file)
        self.base_url = base_url
        self.packages_dir = packages_dir
        self.lock = threading.Lock()
        self.settings = {}  # (app, channel, feed) -> setting
        self.packages = {}  # package path -> bytes

    def install(self, services):
        for channel in CHANNELS.values():
            services.router.add_prefix("api", "GET", channel["prefix"], self.serve)
        services.add_control("releases", self.control_releases)
        services.add_control("releases-reset", self.control_reset)

    # --- what is published ---

    def setting(self, app, channel, feed):
        with self.lock:
            return copy.deepcopy(self.settings.get((app, channel, feed), DEFAULT_SETTING))

    def package_bytes(self, app, channel, feed, setting):
        if setting["generated"] is not None:
            return GeneratedPackage(setting["generated"])
        if setting["package"] is not None:
            return base64.b64decode(setting["package"])
        if self.packages_dir and app.isalnum():
            extension = EXTENSIONS[CHANNELS[channel]["feeds"][feed]]
            path = os.path.join(self.packages_dir, "%s.%s" % (app, extension))
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        # Recognisable per app and feed, and long enough for every size rule.
        return ("%s/%s/%s\n" % (app, channel, feed)).encode("ascii") + pattern_bytes(4096)

    def manifest(self, app, channel, feed, setting):
        package = self.package_bytes(app, channel, feed, setting)
        if isinstance(package, GeneratedPackage):
            sha, size = package.sha256, package.size
        else:
            sha, size = hashlib.sha256(package).hexdigest(), len(package)
        installer = CHANNELS[channel]["feeds"][feed]
        now = int(time.time())
        issued, expires = now - 60, now + DEFAULT_LIFETIME_S[channel]
        if setting["expired"]:
            issued, expires = now - 7200, now - 3600
        members = [("schema", CHANNELS[channel]["schema"])]
        if channel == "employee-test":
            members += [("channel", "employee-test"), ("os_publisher_signature", "unsigned-test")]
        members += [("app", app), ("target", TARGET), ("version", DEFAULT_VERSION), ("issued_at", issued),
                    ("expires_at", expires), ("changelog", "ปรับปรุงความเร็ว"), ("url", None), ("sha256", sha),
                    ("size", size), ("installer", installer)]
        fields = dict(members)
        for name, value in setting["fields"].items():
            if value is None:
                fields.pop(name, None)
            else:
                fields[name] = value
        if "url" not in setting["fields"]:
            fields["url"] = "%s%s%s/%s/%s-%s.%s" % (
                self.base_url, CHANNELS[channel]["prefix"], fields.get("app"), TARGET, fields.get("version"),
                fields.get("sha256"), EXTENSIONS.get(fields.get("installer"), "msi"))
        if isinstance(fields.get("url"), str) and fields["url"].startswith(self.base_url):
            with self.lock:
                self.packages[fields["url"][len(self.base_url):]] = package
        return fields

    def envelope(self, app, channel, feed, setting):
        fields = self.manifest(app, channel, feed, setting)
        as_array = setting["form"] == "array"
        payload = compact(list(fields.values()) if as_array else fields)
        signature = self.key.sign(payload).signature
        texts = [base64.b64encode(payload).decode("ascii"), base64.b64encode(signature).decode("ascii")]
        return compact(texts if as_array else {"payload": texts[0], "signature": texts[1]})

    # --- the feeds and packages ---

    def serve(self, request):
        for channel, layout in CHANNELS.items():
            if request.path.startswith(layout["prefix"]):
                break
        else:
            return error_reply(404, "not_found")
        parts = request.path[len(layout["prefix"]):].split("/")
        if len(parts) != 3 or parts[1] != TARGET or not parts[0]:
            return error_reply(404, "not_found")
        app, _, name = parts
        if name in layout["feeds"]:
            return self.feed_reply(app, channel, name)
        with self.lock:
            package = self.packages.get(request.path)
        if package is None:
            return error_reply(404, "not_found")
        headers = [("Content-Type", "application/octet-stream")]
        if isinstance(package, GeneratedPackage):
            return Reply(200, headers=headers, stream=package)
        return Reply(200, package, headers)

    def feed_reply(self, app, channel, feed):
        setting = self.setting(app, channel, feed)
        answer = setting["answer"]
        if answer == "status":
            return error_reply(setting["status"] or 404, "not_published")
        if answer == "redirect":
            other = "ravik" if app != "ravik" else "kelto"
            location = setting["location"] or "%s%s%s/%s/%s" % (self.base_url, CHANNELS[channel]["prefix"], other,
                                                                TARGET, feed)
            return Reply(setting["status"] or 302, b"", [("Location", location)])
        body = self.envelope(app, channel, feed, setting)
        headers = [("Content-Type", "application/json")]
        if answer == "drop_body":
            return Reply(200, body, headers, cut_after=len(body) // 2)
        if answer == "large_body":
            return Reply(200, body + b" " * (LARGE_BODY_BYTES - len(body)), headers, chunked=setting["chunked"])
        if answer == "gzip":
            return Reply(200, gzip.compress(body), headers + [("Content-Encoding", "gzip")])
        return Reply(200, body, headers)

    # --- control ---

    def control_releases(self, request):
        body = request.json()
        if body is None:
            return error_reply(400, "bad_release_setting")
        app, channel, feed = body.get("app"), body.get("channel"), body.get("feed", "latest.json")
        if not isinstance(app, str) or channel not in CHANNELS or feed not in CHANNELS[channel]["feeds"]:
            return error_reply(400, "unknown_feed")
        wanted = {k: v for k, v in body.items() if k not in ("app", "channel", "feed")}
        if not set(wanted) <= set(DEFAULT_SETTING) or wanted.get("answer", "manifest") not in ANSWERS:
            return error_reply(400, "bad_release_setting")
        if not isinstance(wanted.get("fields", {}), dict) or wanted.get("form", "object") not in ("object", "array"):
            return error_reply(400, "bad_release_setting")
        generated = wanted.get("generated")
        if generated is not None and (type(generated) is not int or not 0 <= generated <= MAX_GENERATED_BYTES):
            return error_reply(400, "bad_release_setting")
        setting = copy.deepcopy(DEFAULT_SETTING)
        setting.update(wanted)
        with self.lock:
            self.settings[(app, channel, feed)] = setting
        return json_reply(200, {})

    def control_reset(self, _request):
        with self.lock:
            self.settings.clear()
            self.packages.clear()
        return json_reply(200, {})
