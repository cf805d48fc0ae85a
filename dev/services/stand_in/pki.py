"""The service's own leaf certificate, signed at start by a CA that
dev/make-pki made, for the addresses it listens on."""

import os
import secrets
import subprocess


def make_leaf(ca_dir, ca_name, addresses, folder):
    """Returns (cert_file, key_file, ca_cert_file); the first two inside `folder`."""
    ca_cert = os.path.join(ca_dir, ca_name + ".pem")
    ca_key = os.path.join(ca_dir, ca_name + ".key")
    key = os.path.join(folder, "leaf.key")
    csr = os.path.join(folder, "leaf.csr")
    cert = os.path.join(folder, "leaf.pem")
    ext = os.path.join(folder, "leaf.ext")
    names = ",".join(["IP:" + a for a in addresses] + ["DNS:localhost"])
    with open(ext, "w", encoding="ascii") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + names + "\n")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
    run("req", "-new", "-key", key, "-subj", "/CN=Savoli stand-in services", "-out", csr)
    # A random serial, so that parallel instances never share a serial file.
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
        "-set_serial", "0x" + secrets.token_hex(16), "-days", "7", "-sha256",
        "-extfile", ext, "-out", cert)
    return cert, key, ca_cert
