"""The Linux side of a stand-in Windows tool under Wine (wine_bridge.cpp):

  python3 -S wine_bridge.py RUN_FOLDER SCRIPT [ARGUMENT...]

runs SCRIPT with the arguments as they are, standard input from /dev/null,
and writes into RUN_FOLDER (the bridge's folder, named as Windows names it)
the script's standard output ("output"), its standard error ("error") and,
last and whole, its exit code ("exit": a POSIX exit status, 128 + the signal
for one ended by a signal).

The script learns the folder of Wine's drives from SAVOLI_STAND_IN_DRIVES, so
that it can open the Windows paths the hub hands it (stand_in_tool.local_path).
"""
import os
import subprocess
import sys

import stand_in_tool

FAILED_TO_RUN = 127


def run(folder, script, arguments):
    with open(os.path.join(folder, "output"), "wb") as output, open(os.path.join(folder, "error"), "wb") as error:
        try:
            status = subprocess.run([script] + arguments, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=error).returncode
        except OSError as failure:
            error.write(("wine bridge: cannot run %s: %s\n" % (script, failure)).encode("utf-8"))
            return FAILED_TO_RUN
    return 128 - status if status < 0 else status


def main():
    # For the script, and for the run folder's own Windows path.
    os.environ["SAVOLI_STAND_IN_DRIVES"] = stand_in_tool.wine_drives_folder()
    folder = stand_in_tool.local_path(sys.argv[1])
    status = run(folder, sys.argv[2], sys.argv[3:])
    partial = os.path.join(folder, "exit.partial")
    with open(partial, "w", encoding="ascii") as out:
        out.write(str(status))
    os.replace(partial, os.path.join(folder, "exit"))


main()
