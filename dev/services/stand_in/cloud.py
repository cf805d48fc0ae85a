"""The stand-in cloud drive: one tree of folders and files per account,
set by the control call "cloud-tree", and the listing of one folder.

A tree is a list of nodes, each under one or more parents ("root" is the
account's root folder), and of generators that make large folders when they
are listed, so that no big tree is ever stored:
  {"kind": "files", "parent": id, "count": n, "style": "bare" | "ordinary"}
  {"kind": "folders", "parent": id, "count": n}   (empty sub-folders)
A node may bend its own listing entry ("parentId" given outright, "omit"
keys, "form": "array") and the listing of itself as a folder
("listing_form": "array", "listing_status", "listing_body"). A tree may
also set the root's "root_link" (null for none) that the session answer carries.
With the sample data (--sample-data) an account with no tree of its own has
the sample tree of sample.py."""

import threading
import uuid

from . import sample
from .server import Reply, error_reply, json_reply

ITEM_KEYS = ("id", "parentId", "name", "isDir", "size", "updatedAt", "mime", "link")
GENERATED = uuid.UUID("2f6c1d0e-8a7b-4c3d-9e5f-6a7b8c9d0e1f")
NODE_KEYS = {"id", "parent", "also_in", "name", "isDir", "size", "updatedAt", "mime", "link", "parentId", "omit",
             "form", "listing_form", "listing_status", "listing_body"}


def share_id(item_id):
    """A share id of the web drive's form: 32 letters and digits."""
    return uuid.UUID(item_id).hex


class Tree:
    def __init__(self, root, layout, webdrive_host):
        self.root = root
        self.host = webdrive_host
        self.root_link = root.get("link")
        self.nodes = {}      # id -> node
        self.children = {}   # folder id -> [node or generator] in listing order
        self.generated = {}  # id of a generated folder -> its parent id
        for node in layout.get("nodes", []):
            node = dict(node)
            self.nodes[node["id"]] = node
            for parent in [node.get("parent", "root")] + node.get("also_in", []):
                self.children.setdefault(self.folder_id(parent), []).append(node)
        for generator in layout.get("generate", []):
            parent = self.folder_id(generator["parent"])
            self.children.setdefault(parent, []).append(dict(generator))
            if generator["kind"] == "folders":
                for i in range(generator["count"]):
                    self.generated[self.generated_id(parent, i)] = parent

    def folder_id(self, name):
        return self.root["id"] if name == "root" else name

    def link(self, item_id):
        return "https://%s/s/%s" % (self.host, share_id(item_id))

    @staticmethod
    def generated_id(parent, i):
        return str(uuid.uuid5(GENERATED, "%s:%d" % (parent, i)))

    def is_folder(self, folder_id):
        if folder_id == self.root["id"] or folder_id in self.generated:
            return True
        node = self.nodes.get(folder_id)
        return node is not None and node.get("isDir", False)

    def folder_entry(self, folder_id):
        if folder_id == self.root["id"]:
            return {"id": folder_id, "parentId": None, "name": self.root["name"], "isDir": True,
                    "link": self.root_link}
        if folder_id in self.generated:
            return {"id": folder_id, "parentId": self.generated[folder_id], "name": "folder", "isDir": True}
        return self.entry(self.nodes[folder_id], None)

    def entry(self, node, listed_in):
        entry = {"id": node["id"], "parentId": node.get("parentId", listed_in), "name": node.get("name", "item"),
                 "isDir": node.get("isDir", False)}
        for key in ("size", "updatedAt", "mime", "link"):
            if key in node:
                entry[key] = node[key]
        for key in node.get("omit", []):
            entry.pop(key, None)
        if node.get("form") == "array":
            return [entry.get(key) for key in ITEM_KEYS]
        return entry

    def generated_entries(self, generator, parent):
        kind, count = generator["kind"], generator["count"]
        for i in range(count):
            item_id = self.generated_id(parent, i)
            if kind == "folders":
                yield {"id": item_id, "parentId": parent, "name": "folder %05d" % i, "isDir": True}
            elif generator.get("style") == "ordinary":
                yield {"id": item_id, "parentId": parent, "name": "Quarterly report %05d - final version.pdf" % i,
                       "isDir": False, "size": 1048576 + i, "updatedAt": "2024-05-01T10:%02d:00.000Z" % (i % 60),
                       "mime": "application/pdf", "link": self.link(item_id), "version": 3, "owner": "employee"}
            else:
                yield {"id": item_id, "parentId": parent, "name": "f%05d" % i, "isDir": False}

    def listing(self, folder_id):
        items = []
        for child in self.children.get(folder_id, []):
            if "kind" in child:
                items.extend(self.generated_entries(child, folder_id))
            else:
                items.append(self.entry(child, folder_id))
        return self.folder_entry(folder_id), items

    def reply(self, folder_id):
        node = self.nodes.get(folder_id, {})
        if "listing_status" in node:
            return error_reply(node["listing_status"], "listing_refused")
        if "listing_body" in node:
            return Reply(200, node["listing_body"].encode("utf-8"), [("Content-Type", "application/json")])
        folder, items = self.listing(folder_id)
        if node.get("listing_form") == "array":
            return json_reply(200, [folder, items])
        return json_reply(200, {"folder": folder, "items": items})


class CloudDrive:
    def __init__(self, webdrive_host, sample_data=False):
        self.webdrive_host = webdrive_host
        self.lock = threading.Lock()
        self.layouts = {}  # account id -> tree layout
        self.default_layout = {}
        if sample_data:
            self.default_layout = sample.cloud_layout(lambda item: "https://%s/s/%s" % (webdrive_host, share_id(item)))

    def install(self, services):
        services.add_control("cloud-tree", self.control_tree)

    def control_tree(self, request):
        layout = request.json()
        if layout is None or not isinstance(layout.get("account_id"), str):
            return error_reply(400, "bad_tree")
        for node in layout.get("nodes", []):
            if not isinstance(node, dict) or not isinstance(node.get("id"), str) or not set(node) <= NODE_KEYS:
                return error_reply(400, "bad_node")
        for generator in layout.get("generate", []):
            if generator.get("kind") not in ("files", "folders") or not isinstance(generator.get("count"), int):
                return error_reply(400, "bad_generator")
        with self.lock:
            self.layouts[layout["account_id"]] = layout
        return json_reply(200, {})

    def root_link(self, account_id, default):
        """The tree's "root_link" (null for none), else `default`."""
        with self.lock:
            layout = self.layouts.get(account_id, self.default_layout)
        return layout.get("root_link", default)

    def list_folder(self, root, account, folder_id):
        with self.lock:
            layout = self.layouts.get(account["id"], self.default_layout)
        tree = Tree(root, layout, self.webdrive_host)
        if not tree.is_folder(folder_id):
            return error_reply(404, "unknown_folder")
        return tree.reply(folder_id)

