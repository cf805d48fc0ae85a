"""Sample data for the run command's services (--sample-data), so that every
page of a newcomer's hub does something real: a small cloud tree per suite
app, and an assistant that answers the hub page's starters and plain
requests ("list my apps", "open Ravik", "what is installed") with the hub
tool calls they mean, then words the tools' results.

Tests never see this: they set their own trees and scripts through the
control calls."""

import os
import uuid

SUITE_APPS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "fixtures", "suite-apps.tsv")
SAMPLE = uuid.UUID("8d3f7a52-41c6-4e0b-9a7d-5c2e1b6f0a93")

# Per app: (path below the app folder, size in bytes or None for a folder, MIME type).
APP_TREE = (
    ("โปรเจกต์", None, None),
    ("โปรเจกต์/งานเปิดตัว.savproj", 2_415_912, "application/octet-stream"),
    ("โปรเจกต์/ฉบับร่าง", None, None),
    ("โปรเจกต์/ฉบับร่าง/บันทึกการประชุม.txt", 3_204, "text/plain"),
    ("โปรเจกต์/ฉบับร่าง/draft-v2.savproj", 1_980_422, "application/octet-stream"),
    ("ส่งออก", None, None),
    ("ส่งออก/ตัวอย่างวิดีโอ.mp4", 48_392_118, "video/mp4"),
    ("ส่งออก/ภาพปก.png", 842_331, "image/png"),
    ("ส่งออก/รายงานสรุป.pdf", 216_540, "application/pdf"),
    ("ส่งออก/clip", 12_650_004, "video/mp4"),
    ("ทรัพยากร", None, None),
    ("ทรัพยากร/ฟอนต์และโลโก้.zip", 5_310_776, "application/zip"),
    ("ทรัพยากร/โลโก้.svg", 18_902, "image/svg+xml"),
    ("อ่านก่อน.txt", 1_187, "text/plain"),
)


def suite_apps():
    """(id, product name) of each suite app, in the hub's table order."""
    apps = []
    with open(SUITE_APPS, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.rstrip("\n").split("\t")
                apps.append((fields[0], fields[1]))
    return apps


def node_id(*names):
    return str(uuid.uuid5(SAMPLE, "/".join(names)))


def cloud_layout(link):
    """The nodes of a cloud tree ("cloud-tree" form): a folder per app named
    as the hub names the app, each holding APP_TREE. `link` makes an item's
    web-drive link from its id."""
    nodes = []
    for i, (app, name) in enumerate(suite_apps()):
        folder = node_id(app)
        nodes.append({"id": folder, "name": name, "isDir": True, "link": link(folder)})
        for j, (path, size, mime) in enumerate(APP_TREE):
            parent_path, _, leaf = path.rpartition("/")
            node = {"id": node_id(app, path), "parent": node_id(app, parent_path) if parent_path else folder,
                    "name": leaf, "isDir": size is None, "link": link(node_id(app, path)),
                    "updatedAt": "2026-%02d-%02dT%02d:%02d:00.000Z" % (1 + (i + j) % 11, 1 + (3 * i + j) % 27,
                                                                     8 + j % 10, (7 * j) % 60)}
            if size is not None:
                # Sizes differ a little from app to app, as real work does.
                node["size"] = size + 977 * i
                node["mime"] = mime
            nodes.append(node)
    return {"nodes": nodes}


# --- the assistant ---

def has_thai(text):
    return any("\u0e00" <= ch <= "\u0e7f" for ch in text)


def named_app(text):
    """The suite app a request names (its short name or its id), if any."""
    lowered = text.lower()
    for app, name in suite_apps():
        short = name.split(" ", 1)[-1].lower()
        if short in lowered or app in lowered.split():
            return app, name
    return None


def command(command_id, params):
    return {"name": "command_run", "arguments": {"id": command_id, "params": params}}


def words(text, *keys):
    lowered = text.lower()
    return any(key in lowered for key in keys)


def first_step(text):
    """The step that answers a user's request on the hub page."""
    app = named_app(text)
    if app and words(text, "open", "launch", "start", "เปิด"):
        return {"calls": [command("hub.openApp", {"appId": app[0]})]}
    if app and words(text, "status", "สถานะ", "installed", "ติดตั้ง"):
        return {"calls": [command("hub.apps.status", {"appId": app[0]})]}
    if words(text, "installed", "ติดตั้ง"):
        return {"calls": [command("hub.apps.list", {})]}
    if words(text, "choose", "which app", "แนะนำ"):
        return {"answer": answer_text(text, "choose")}
    if words(text, "command", "คำสั่ง"):
        return {"calls": [{"name": "command_list", "arguments": {}}]}
    if words(text, "list", "apps", "explain", "รายการ", "สรุป", "โปรแกรม", "แอป"):
        return {"calls": [command("hub.apps.list", {})]}
    return {"answer": answer_text(text, "help")}


ANSWERS = {
    "choose": ("What kind of work is it: video, images, illustration, sound, or something else? Tell me and I "
               "will suggest the Savoli app that fits.",
               "งานของคุณเป็นแบบไหน วิดีโอ ภาพ ภาพประกอบ เสียง หรืออย่างอื่น บอกมาแล้วจะแนะนำโปรแกรม Savoli ที่เหมาะให้"),
    "help": ("I can list the Savoli apps, say which are installed, and open an installed app. Try \u201clist my "
             "apps\u201d, \u201cwhat is installed\u201d or \u201copen Ravik\u201d.",
             "ผู้ช่วยดูรายการโปรแกรม Savoli บอกว่าติดตั้งอะไรแล้ว และเปิดโปรแกรมที่ติดตั้งแล้วได้ ลองพิมพ์ "
             "\u201cดูรายการแอป\u201d \u201cติดตั้งอะไรแล้วบ้าง\u201d หรือ \u201cเปิด Ravik\u201d"),
    "none_installed": ("No Savoli app is installed on this device yet: install one from the app pages.",
                       "ยังไม่มีโปรแกรม Savoli ติดตั้งในเครื่องนี้ ติดตั้งได้จากหน้ารวมแอป"),
    "installed": ("Installed on this device: %s.", "ติดตั้งในเครื่องนี้แล้ว: %s"),
    "apps": ("The %d Savoli apps, by the work they support:", "โปรแกรม Savoli ทั้ง %d ตัว แยกตามงาน:"),
    "opened": ("I asked Windows to open %s; its window may take a moment to appear.",
               "ส่งคำขอเปิด %s แล้ว หน้าต่างอาจใช้เวลาสักครู่"),
    "not_opened": ("%s could not be opened: %s", "เปิด %s ไม่ได้: %s"),
    "status_installed": ("%s is installed, version %s.", "%s ติดตั้งแล้ว รุ่น %s"),
    "status_missing": ("%s is not installed on this device.", "%s ยังไม่ได้ติดตั้งในเครื่องนี้"),
    "failed": ("That did not work: %s", "ทำไม่สำเร็จ: %s"),
    "commands": ("What I can do here: %s.", "สิ่งที่ทำได้ที่นี่: %s"),
}


def answer_text(request_text, key, *values):
    text = ANSWERS[key][1 if has_thai(request_text) else 0]
    return text % values if values else text


def app_name(app_id):
    return dict(suite_apps()).get(app_id, app_id)


def result_answer(request_text, call, result):
    """The words for one tool call's result."""
    arguments = call.get("arguments") or {}
    command_id = arguments.get("id")
    app_id = (arguments.get("params") or {}).get("appId")
    if not result.get("ok"):
        if command_id == "hub.openApp":
            return answer_text(request_text, "not_opened", app_name(app_id), result.get("error", ""))
        return answer_text(request_text, "failed", result.get("error", ""))
    if call.get("name") == "command_list":
        labels = [c.get("label", "") for c in result.get("commands", [])]
        return answer_text(request_text, "commands", ", ".join(labels))
    if command_id == "hub.openApp":
        return answer_text(request_text, "opened", app_name(app_id))
    if command_id == "hub.apps.status":
        if result.get("installed"):
            return answer_text(request_text, "status_installed", app_name(app_id), result.get("version"))
        return answer_text(request_text, "status_missing", app_name(app_id))
    apps = result.get("apps", [])
    if words(request_text, "installed", "ติดตั้ง"):
        installed = ["%s %s" % (a.get("name"), a.get("version")) for a in apps if a.get("installed")]
        if not installed:
            return answer_text(request_text, "none_installed")
        return answer_text(request_text, "installed", ", ".join(installed))
    lines = [answer_text(request_text, "apps", len(apps))]
    categories = {}
    for a in apps:
        categories.setdefault(a.get("category", ""), []).append(a.get("name", ""))
    lines += ["%s: %s" % (category, ", ".join(names)) for category, names in categories.items()]
    return "\n".join(lines)


def sample_step(app, messages):
    """The step for a turn of `app` ("desktop" for the hub) whose messages
    are plain JSON values; None leaves the turn to the default."""
    user_text = next((m["content"] for m in reversed(messages) if m.get("role") == "user"), "")
    last = messages[-1]
    if last.get("role") == "user":
        if app != "desktop":
            return {"answer": answer_text(user_text, "help")}
        return first_step(user_text)
    # The results of the calls of the last assistant message, in call order.
    asked = next((m for m in reversed(messages) if m.get("role") == "assistant" and m.get("toolCalls")), None)
    if asked is None:
        return None
    results = {m.get("callId"): m.get("result") or {} for m in messages if m.get("role") == "tool"}
    parts = [result_answer(user_text, call, results.get(call.get("id"), {})) for call in asked["toolCalls"]]
    return {"answer": "\n".join(parts)}
