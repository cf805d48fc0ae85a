"""The stand-in PowerShell's answer to the hub's owner-only script, run as
  powershell.exe -NoLogo -NoProfile -NonInteractive -Command <script>
The script must be byte for byte the hub's own file
(native-auth/src/local_action/private_acl.ps1); its steps are applied to
SAVOLI_ACTION_PRIVATE_PATH in POSIX terms:

  exit 2  the item is a symbolic link
  exit 3  its owner is not the effective user (tested before any change)
  prepare (SAVOLI_ACTION_PRIVATE_PREPARE "1"): mode 0700 for a folder, 0600
          for a file, and every POSIX ACL removed
  exit 4  a POSIX ACL is left (access or default list)
  exit 5  the owner is not the effective user after a prepare
  exit 6  a group or other permission bit is set
  exit 8  the owner lacks full access (rwx on a folder, rw on a file)
  "ok"    on standard output, no line end, exit 0

POSIX has no deny rules, so exit 7 never happens here. Faults: see
stand_in_tool.py (POWERSHELL).
"""
import errno
import os
import stat
import sys

import stand_in_tool

TOOL = "POWERSHELL"
REFUSED = 97  # as the Perl stand-in refuses what it does not know
SWITCHES = ["-NoLogo", "-NoProfile", "-NonInteractive", "-Command"]
SCRIPT_FILE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..",
                           "native-auth", "src", "local_action", "private_acl.ps1")
ACL_NAMES = ("system.posix_acl_access", "system.posix_acl_default")


def has_acl(path):
    try:
        names = os.listxattr(path, follow_symlinks=False)
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            return False
        raise
    return any(name in names for name in ACL_NAMES)


def drop_acls(path):
    for name in ACL_NAMES:
        try:
            os.removexattr(path, name, follow_symlinks=False)
        except OSError as error:
            if error.errno not in (errno.ENODATA, errno.ENOTSUP, errno.EOPNOTSUPP):
                raise


def main():
    stand_in_tool.record_run(TOOL)
    if len(sys.argv) != 6 or sys.argv[1:5] != SWITCHES:
        stand_in_tool.refuse(TOOL, "unexpected arguments", REFUSED)
    with open(SCRIPT_FILE, encoding="utf-8", newline="") as f:
        if sys.argv[5] != f.read():
            stand_in_tool.refuse(TOOL, "unknown script", REFUSED)
    path = stand_in_tool.local_path(os.environ.get("SAVOLI_ACTION_PRIVATE_PATH", ""))
    try:
        info = os.lstat(path)
    except OSError:
        sys.exit(1)
    if stat.S_ISLNK(info.st_mode):
        sys.exit(2)
    user = os.geteuid()
    if info.st_uid != user:
        sys.exit(3)
    folder = stat.S_ISDIR(info.st_mode)
    if os.environ.get("SAVOLI_ACTION_PRIVATE_PREPARE") == "1":
        os.chmod(path, 0o700 if folder else 0o600, follow_symlinks=False)
        drop_acls(path)
        info = os.lstat(path)
    if has_acl(path):
        sys.exit(4)
    if info.st_uid != user:
        sys.exit(5)
    if info.st_mode & 0o077:
        sys.exit(6)
    full = 0o700 if folder else 0o600
    if info.st_mode & full != full:
        sys.exit(8)
    stand_in_tool.answer(TOOL, b"ok")


main()
