#!/usr/bin/env python3
"""The local stand-in for the maker's services, in one process: the service
API on one loopback address, the sign-in approval page on a second and the
web drive on a third, each on the same port (--port) over TLS with a
certificate signed at start by the test CA.

Once listening it prints one line of JSON to standard output:
  {"ready": true, "pid": ..., "api_address": ..., "signin_address": ...,
   "webdrive_address": ..., "port": ..., "base_url": "https://<api>:<port>",
   "signin_host": "<signin>:<port>", "webdrive_host": "<webdrive>:<port>",
   "ca_file": ..., "control_url": "https://<api>:<port>/_dev/"}
(a host carries no ":<port>" when the port is 443, https's default).
"""

import argparse
import errno
import json
import os
import random
import signal
import shutil
import sys
import tempfile
import threading

from stand_in import auth, control, font_pack, pki, releases, scoped, server

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "windows-tools"))
import stand_in_tool  # noqa: E402

ROLES = ("api", "signin", "webdrive")
BIND_ATTEMPTS = 200


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--ca-dir", required=True, help="folder made by dev/make-pki")
    p.add_argument("--api-address", help="loopback address of the service API (default: a random free one)")
    p.add_argument("--signin-address", help="loopback address of the approval page")
    p.add_argument("--webdrive-address", help="loopback address of the web drive")
    p.add_argument("--port", type=int, required=True, help="the port of all three (the local profile's)")
    p.add_argument("--release-key", help="the release service's signing key, made by dev/make-release-key "
                                         "(default: release-signing.pem in --ca-dir)")
    leaf = p.add_mutually_exclusive_group()
    leaf.add_argument("--foreign-cert", action="store_true",
                      help="serve a certificate from the foreign CA, which clients must refuse")
    leaf.add_argument("--other-name-cert", action="store_true",
                      help="serve a certificate from the test CA for another name, which clients must refuse")
    p.add_argument("--font-pack", default="", help="the archive the font pack service serves "
                                                  "(made by dev/font-pack/make-font-pack)")
    p.add_argument("--packages", default="", help="the folder of the installers the release service publishes "
                                                 "for each app, <app>.msi and <app>.zip (made by dev/fixtures/"
                                                 "make-msi-fixtures and make-zip-fixtures --release-packages)")
    p.add_argument("--sample-data", action="store_true",
                   help="a cloud tree per app for every account and an assistant that answers plain requests "
                        "(the run command's; tests set their own through the control calls)")
    p.add_argument("--exit-on-stdin-eof", action="store_true",
                   help="stop when standard input closes (for a parent that may die)")
    p.add_argument("--verbose", action="store_true", help="log every request to standard error")
    return p.parse_args(argv)


def random_loopback():
    # 127.0.0.0/8 all reaches loopback on Linux; 127.0.x.x is left to people.
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))


def host_of(address, port):
    """The address as a URL's host with its port, none for https's default."""
    return address if port == 443 else "%s:%d" % (address, port)


def bind(role, address, port, services, taken, verbose):
    if address:
        try:
            return server.TlsServer(address, port, role, services, verbose)
        except OSError as e:
            # One line that says why, instead of a traceback.
            hint = " (a port below 1024 needs root or CAP_NET_BIND_SERVICE)" if e.errno == errno.EACCES else ""
            sys.exit("savoli_dev_services: cannot listen on %s port %d for the %s service: %s%s"
                     % (address, port, role, e.strerror, hint))
    for _ in range(BIND_ATTEMPTS):
        candidate = random_loopback()
        if candidate in taken:
            continue
        try:
            return server.TlsServer(candidate, port, role, services, verbose)
        except OSError as e:
            if e.errno != errno.EADDRINUSE:
                raise
    raise OSError(errno.EADDRINUSE, "no free loopback address for " + role)


def main(argv):
    args = parse_args(argv)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    services = server.Services()
    listeners = {}
    pinned = {"api": args.api_address, "signin": args.signin_address, "webdrive": args.webdrive_address}
    for role in ROLES:
        taken = {l.server_address[0] for l in listeners.values()}
        listeners[role] = bind(role, pinned[role], args.port, services, taken, args.verbose)
    addresses = {role: listeners[role].server_address[0] for role in ROLES}
    hosts = {role: host_of(address, args.port) for role, address in addresses.items()}

    control.install(services)
    auth_service = auth.AuthService(hosts["signin"])
    auth_service.install(services)
    scoped.ScopedServices(auth_service, hosts["webdrive"], args.sample_data).install(services)
    release_key = args.release_key or os.path.join(args.ca_dir, "release-signing.pem")
    base_url = "https://" + hosts["api"]
    releases.ReleaseService(release_key, base_url, args.packages).install(services)
    font_pack.FontPackService(args.font_pack).install(services)

    folder = tempfile.mkdtemp(prefix="savoli-dev-services-")
    try:
        cert, key, ca_file = pki.make_leaf(args.ca_dir, "foreign-ca" if args.foreign_cert else "ca",
                                           list(dict.fromkeys(addresses.values())), folder,
                                           other_name=args.other_name_cert)
        context = server.tls_context(cert, key)
        for listener in listeners.values():
            listener.tls = context
            threading.Thread(target=listener.serve_forever, daemon=True).start()

        if args.exit_on_stdin_eof:
            def watch_stdin():
                stand_in_tool.wait_for_input_end()
                stop.set()
            threading.Thread(target=watch_stdin, daemon=True).start()

        # The ready line goes whole, also into a socket Wine left non-blocking.
        os.set_blocking(sys.stdout.fileno(), True)
        print(json.dumps({
            "ready": True,
            "pid": os.getpid(),
            "api_address": addresses["api"],
            "signin_address": addresses["signin"],
            "webdrive_address": addresses["webdrive"],
            "port": args.port,
            "base_url": base_url,
            "signin_host": hosts["signin"],
            "webdrive_host": hosts["webdrive"],
            "ca_file": os.path.abspath(ca_file),
            "control_url": base_url + server.CONTROL_PREFIX,
        }), flush=True)
        while not stop.wait(0.5):
            pass
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
