"""The stand-in font pack service: serves the archive that
dev/font-pack/make-font-pack built, at the one path the hub asks for. The
control call "font-pack" sets how the next requests are answered: the
archive, a redirect, a body one byte longer or shorter, a body with one byte
changed, a transfer that stalls part way, or a connection dropped part way."""

import threading

from .server import Reply, error_reply, json_reply

ARCHIVE_PATH = "/font-packs/savoli-google-thai-fonts-2026.11.09.1.zip"
ANSWERS = ("archive", "redirect", "longer", "shorter", "changed", "stall", "drop")
STALL_LIMIT_S = 60


class FontPackService:
    def __init__(self, archive_file):
        self.archive_file = archive_file
        self.archive = None
        self.lock = threading.Lock()
        self.answer = "archive"
        self.release = threading.Event()

    def install(self, services):
        services.router.add("api", "GET", ARCHIVE_PATH, self.serve)
        services.add_control("font-pack", self.control)

    def data(self):
        with self.lock:
            if self.archive is None:
                with open(self.archive_file, "rb") as f:
                    self.archive = f.read()
            return self.archive

    def serve(self, request):
        with self.lock:
            answer = self.answer
        if not self.archive_file:
            return error_reply(404, "no_font_pack")
        if answer == "redirect":
            return Reply(302, b"", [("Location", "https://" + request.header("Host") + ARCHIVE_PATH + "?again")])
        body = self.data()
        headers = [("Content-Type", "application/zip")]
        if answer == "longer":
            body = body + b"\0"
        elif answer == "shorter":
            body = body[:-1]
        elif answer == "changed":
            middle = len(body) // 2
            body = body[:middle] + bytes([body[middle] ^ 0xFF]) + body[middle + 1:]
        elif answer == "drop":
            return Reply(200, body, headers, cut_after=len(body) // 3)
        elif answer == "stall":
            return Reply(200, body, headers, stall_after=len(body) // 4, stall=self.release)
        return Reply(200, body, headers)

    def control(self, request):
        body = request.json()
        answer = body.get("answer") if body else None
        if answer not in ANSWERS:
            return error_reply(400, "bad_font_pack_setting")
        with self.lock:
            self.answer = answer
            self.release.set()
            self.release = threading.Event()
        return json_reply(200, {})
