"""What the stand-in Windows tools share: the faults a test asks for through
the environment, one set per tool (the prefix is the tool's name in capitals,
SAVOLI_REG_STAND_IN_..., SAVOLI_WHOAMI_STAND_IN_..., SAVOLI_POWERSHELL_STAND_IN_...):

  _RECORD      a file; one JSON line with the arguments is appended per run
  _OUTPUT      a file whose bytes are printed instead of the tool's answer
  _EXIT        the exit code after the answer (default 0)
  _SLEEP_MS    a pause before the answer
  _GRANDCHILD  "1": leave a process running in the tool's group that holds
               standard output open for 60 s (its pid goes to _RECORD), then
               end the tool itself

Under Wine (wine_bridge.py) the paths the hub hands a tool are Windows paths;
`local_path` gives the file Linux opens for one.
"""
import json
import os
import re
import sys
import time

_DRIVE_PATH = re.compile(r"[A-Za-z]:[\\/]")
_WINE_DEFAULT_PREFIX = ".wine"


def wine_drives_folder():
    """The folder of the drives of the Wine prefix this process runs under."""
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.expanduser("~"), _WINE_DEFAULT_PREFIX)
    return os.path.join(prefix, "dosdevices")


def wait_for_input_end():
    """Returns once standard input has ended: the way a parent that Wine
    cannot let end this process asks it to stop. A Windows parent under Wine
    hands over a socket, which Wine leaves non-blocking; a reset connection
    is an end too."""
    os.set_blocking(sys.stdin.fileno(), True)
    try:
        while os.read(sys.stdin.fileno(), 4096):
            pass
    except OSError:
        pass


def is_drive_path(path):
    return bool(_DRIVE_PATH.match(path))


def local_path(path):
    """A path the hub gave, as this system opens it: with SAVOLI_STAND_IN_DRIVES
    set (under Wine), a drive path such as C:\\x\\y is the file below that
    drive's folder there; anything else stays as it is."""
    drives = os.environ.get("SAVOLI_STAND_IN_DRIVES")
    if not drives or not is_drive_path(path):
        return path
    parts = [part for part in path[3:].replace("\\", "/").split("/") if part]
    return os.path.join(drives, path[0].lower() + ":", *parts)


def _variable(tool, name):
    return os.environ.get("SAVOLI_%s_STAND_IN_%s" % (tool, name))


def _file_variable(tool, name):
    value = _variable(tool, name)
    return local_path(value) if value else value


def record_run(tool):
    path = _file_variable(tool, "RECORD")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(sys.argv[1:]) + "\n")


def answer(tool, default_bytes):
    """Prints the answer (or the fixture in its place) and ends the tool."""
    pause = _variable(tool, "SLEEP_MS")
    if pause:
        time.sleep(int(pause) / 1000.0)
    override = _file_variable(tool, "OUTPUT")
    if override:
        with open(override, "rb") as fixture:
            default_bytes = fixture.read()
    sys.stdout.buffer.write(default_bytes)
    sys.stdout.buffer.flush()
    if _variable(tool, "GRANDCHILD") == "1":
        child = os.fork()
        if child == 0:
            time.sleep(60)
            os._exit(0)
        record = _file_variable(tool, "RECORD")
        if record:
            with open(record, "a", encoding="utf-8") as out:
                out.write(json.dumps({"grandchild": child}) + "\n")
    os._exit(int(_variable(tool, "EXIT") or "0"))


def refuse(tool, message, code=1):
    sys.stderr.write("%s stand-in: %s\n" % (tool.lower(), message))
    sys.exit(code)
