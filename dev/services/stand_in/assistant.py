"""The stand-in assistant turn service: one POST, one JSON answer. It reads
every request on its own terms and strictly (the exact compact bytes the hub
must send: members in their order, free-form objects with their keys in byte
order, no repeated key), records what it saw, and answers from a script that
the control call "assistant-script" sets. With no script left it makes one
hub tool call on the user's turn and answers once that call's result is in;
with the sample data (--sample-data) it answers as sample.py words it.

A script step (each taken by one well-formed turn, first set first):
  {"answer": text}                          the final answer
  {"calls": [{"name", "arguments"}, ...]}   1 to 4 calls, ids "<turnId>/<i>"
and, on either, one change of the reply:
  "fault": "provider" | "turn_id" | "call_ids" | "undeclared" | "second_value"
  "form": "array"                           the positional array form
  "pad_to": n                               white space up to n bytes
  "hold": true                              wait for "assistant-release"
or a bare status answer: {"status": 204 | 401 | 429 | 503, "error": text}."""

import json
import threading

from . import sample
from .server import Reply, error_reply, json_reply

PROTOCOL_VERSION = "2"
PROVIDER = "deepseek"
HOLD_LIMIT_S = 60
REQUEST_MEMBERS = ["protocolVersion", "app", "version", "conversationId", "turnId", "activeDocument", "context",
                   "messages"]
CONTEXT_MEMBERS = ["title", "selection", "playhead", "dirty"]
FREE_FORM = {"selection", "playhead", "arguments", "result"}
TOOL_NAMES = {"doc_inspect", "command_run", "command_list"}
DEFAULT_CALL = {"name": "command_list", "arguments": {}}
DEFAULT_ANSWER = "เรียบร้อยแล้ว"
REPLY_MEMBERS = ["protocolVersion", "provider", "conversationId", "turnId", "activeDocument", "answer", "toolCalls",
                 "execution"]


class Refused(Exception):
    pass


class Number(str):
    """A number kept as its literal text."""


class Object:
    """A JSON object as its members in arrival order."""

    def __init__(self, pairs):
        keys = [k for k, _ in pairs]
        if len(set(keys)) != len(keys):
            raise Refused("repeated key")
        self.pairs = pairs

    def keys(self):
        return [k for k, _ in self.pairs]

    def get(self, key):
        return dict(self.pairs).get(key)


def refuse_constant(name):
    raise Refused("not JSON: " + name)


def parse(body):
    try:
        text = body.decode("utf-8")
        return json.loads(text, object_pairs_hook=Object, parse_int=Number, parse_float=Number,
                          parse_constant=refuse_constant)
    except (UnicodeDecodeError, ValueError) as e:
        raise Refused("not JSON: %s" % e) from e


def dump(value, free=False):
    """The compact form: typed members in the order given, free-form ones
    (and everything under them) with their keys sorted by bytes."""
    if isinstance(value, Object):
        pairs = value.pairs
        if free:
            pairs = sorted(pairs, key=lambda p: p[0].encode("utf-8"))
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + dump(v, free or k in FREE_FORM)
                              for k, v in pairs) + "}"
    if isinstance(value, list):
        return "[" + ",".join(dump(v, free) for v in value) + "]"
    if isinstance(value, Number):
        return str(value)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    return json.dumps(value, ensure_ascii=False)


def plain(value):
    """A parsed value as plain JSON values: dicts, lists, numbers."""
    if isinstance(value, Object):
        return {k: plain(v) for k, v in value.pairs}
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, Number):
        return json.loads(value)
    return value


def is_text(value):
    return isinstance(value, str) and not isinstance(value, Number)


def need(condition, reason):
    if not condition:
        raise Refused(reason)


def check_members(obj, wanted, reason):
    need(isinstance(obj, Object) and obj.keys() == wanted, reason)


def check_message(message):
    need(isinstance(message, Object), "message not an object")
    role = message.get("role")
    if role == "user":
        check_members(message, ["role", "content"], "user message members")
        need(is_text(message.get("content")), "user content")
    elif role == "assistant":
        calls = message.get("toolCalls")
        wanted = ["role", "content"] + (["toolCalls"] if calls is not None else [])
        check_members(message, wanted, "assistant message members")
        need(is_text(message.get("content")), "assistant content")
        if calls is not None:
            need(isinstance(calls, list) and 1 <= len(calls) <= 4, "toolCalls")
            for call in calls:
                check_members(call, ["id", "name", "arguments"], "tool call members")
                need(is_text(call.get("id")) and call.get("name") in TOOL_NAMES, "tool call")
                need(isinstance(call.get("arguments"), Object), "tool call arguments")
    elif role == "tool":
        check_members(message, ["role", "callId", "name", "result"], "tool message members")
        need(is_text(message.get("callId")) and message.get("name") in TOOL_NAMES, "tool message")
    else:
        raise Refused("role")


def check_request(body):
    """The request as an Object, or Refused with the first rule it broke."""
    request = parse(body)
    check_members(request, REQUEST_MEMBERS, "request members")
    need(isinstance(request.get("protocolVersion"), Number) and request.get("protocolVersion") == PROTOCOL_VERSION,
         "protocolVersion")
    for key in ("app", "version", "conversationId", "turnId"):
        need(is_text(request.get(key)), key)
    document = request.get("activeDocument")
    if document is not None:
        check_members(document, ["id", "epoch", "revision"], "activeDocument members")
        need(all(is_text(document.get(k)) for k in document.keys()), "activeDocument")
    context = request.get("context")
    need(isinstance(context, Object), "context")
    keys = context.keys()
    need(keys == [k for k in CONTEXT_MEMBERS if k in keys], "context members")
    need("title" not in keys or is_text(context.get("title")), "context title")
    need("dirty" not in keys or isinstance(context.get("dirty"), bool), "context dirty")
    messages = request.get("messages")
    need(isinstance(messages, list) and 1 <= len(messages) <= 32, "messages")
    for message in messages:
        check_message(message)
    need(dump(request).encode("utf-8") == body, "not the compact form")
    return request


class AssistantTurns:
    def __init__(self, sample_data=False):
        self.sample_data = sample_data
        self.lock = threading.Lock()
        self.script = []
        self.turns = []   # what each turn request was found to be, in order
        self.held = 0     # turns that have reached a hold step
        self.release_gate = threading.Event()

    def install(self, services):
        services.add_control("assistant-script", self.control_script)
        services.add_control("assistant-release", self.control_release)
        services.counter_sources.append(self.counters)

    def turn(self, request):
        try:
            parsed = check_request(request.body)
        except Refused as e:
            with self.lock:
                self.turns.append({"valid": False, "reason": str(e), "turn_id": ""})
            return error_reply(400, "invalid_request")
        messages = parsed.get("messages")
        with self.lock:
            self.turns.append({"valid": True, "reason": "", "turn_id": parsed.get("turnId"),
                               "messages": len(messages), "bytes": len(request.body)})
            step = self.script.pop(0) if self.script else None
        if step is None and self.sample_data:
            step = sample.sample_step(parsed.get("app"), plain(messages))
        if step is None:
            last_role = messages[-1].get("role")
            step = {"calls": [DEFAULT_CALL]} if last_role == "user" else {"answer": DEFAULT_ANSWER}
        return self.answer(parsed, step)

    def answer(self, request, step):
        if "status" in step:
            if "error" in step:
                return error_reply(step["status"], step["error"])
            return Reply(step["status"], b"" if step["status"] == 204 else b"{}",
                         [("Content-Type", "application/json")])
        turn_id = request.get("turnId")
        calls = [{"id": "%s/%d" % (turn_id, i), "name": c["name"], "arguments": c.get("arguments", {})}
                 for i, c in enumerate(step.get("calls", []))]
        document = request.get("activeDocument")
        reply = {
            "protocolVersion": 2,
            "provider": PROVIDER,
            "conversationId": request.get("conversationId"),
            "turnId": turn_id,
            "activeDocument": dict(document.pairs) if document is not None else None,
            "answer": "" if calls else step.get("answer", DEFAULT_ANSWER),
            "toolCalls": calls,
            "execution": "pending" if calls else "none",
        }
        fault = step.get("fault")
        if fault == "provider":
            reply["provider"] = "another-provider"
        elif fault == "turn_id":
            reply["turnId"] = turn_id + "x"
        elif fault == "call_ids":
            for i, call in enumerate(calls):
                call["id"] = "%s/%d" % (turn_id, i + 1)
        elif fault == "undeclared":
            reply["model"] = "stand-in"
        value = [reply[k] for k in REPLY_MEMBERS] if step.get("form") == "array" else reply
        body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        if fault == "second_value":
            body += b"{}"
        if "pad_to" in step:
            body += b" " * max(0, step["pad_to"] - len(body))
        if step.get("hold"):
            with self.lock:
                self.held += 1
            self.release_gate.wait(HOLD_LIMIT_S)
        return Reply(200, body, [("Content-Type", "application/json")])

    # --- control ---

    def control_script(self, request):
        body = request.json()
        steps = body.get("steps") if body is not None else None
        if not isinstance(steps, list) or not all(isinstance(s, dict) for s in steps):
            return error_reply(400, "bad_script")
        with self.lock:
            self.script = list(steps)
            self.release_gate.clear()
        return json_reply(200, {"steps": len(steps)})

    def control_release(self, _request):
        self.release_gate.set()
        return json_reply(200, {})

    def counters(self):
        with self.lock:
            return {"assistant_turns": list(self.turns), "assistant_held": self.held,
                    "assistant_script_left": len(self.script)}
