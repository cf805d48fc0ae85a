"""The service's own leaf certificate, made in-process at start and signed
by a CA that dev/make-pki made. No child process: under load, starting
openssl several times per instance took longer than the tests would wait."""

import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

LEAF_DAYS = 7
# Names that no stand-in listens on, for a certificate that is valid in
# every way but its name.
OTHER_NAMES = ("elsewhere.invalid",)


def _subject_names(addresses):
    return [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses] + [x509.DNSName("localhost")]


def _write_private(path, data):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(data)


def make_leaf(ca_dir, ca_name, addresses, folder, other_name=False):
    """Returns (cert_file, key_file, ca_cert_file); the first two inside `folder`.
    With `other_name` the leaf names none of `addresses`."""
    ca_cert_file = os.path.join(ca_dir, ca_name + ".pem")
    with open(ca_cert_file, "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(ca_dir, ca_name + ".key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)

    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.DNSName(n) for n in OTHER_NAMES] if other_name else _subject_names(addresses)
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Savoli stand-in services")]))
        .issuer_name(ca_cert.subject)
        .public_key(key.public_key())
        # A random serial, so that parallel instances never share one.
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=LEAF_DAYS))
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=False, key_cert_sign=False,
                                     crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.SubjectAlternativeName(names), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )

    key_file = os.path.join(folder, "leaf.key")
    cert_file = os.path.join(folder, "leaf.pem")
    _write_private(key_file, key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                               serialization.NoEncryption()))
    with open(cert_file, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return cert_file, key_file, ca_cert_file
