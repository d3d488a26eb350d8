"""Cross-implementation check of the vault envelope with Python's `cryptography` package.

Python opens an envelope our code sealed, using only the key and the additional data it builds
itself from the published rule; then our code opens an envelope Python sealed, and refuses one
whose ciphertext Python altered. Usage: python_interop.py PATH_TO_vault_interop_tool
"""
import base64
import json
import os
import subprocess
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

LABEL = "KORVILA-VAULT-SEAL1"  # fixed in every build; envelopes under another label never open
TOOL = sys.argv[1]


def b64u(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def unb64u(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def aad(purpose, tenant, obj, revision, epoch) -> bytes:
    return json.dumps([LABEL, 1, "AES-256-GCM", purpose, tenant, obj, revision, epoch],
                      separators=(",", ":"), ensure_ascii=False).encode()


def tool(mode, key, binding, stdin):
    args = [TOOL, mode, key.hex(), *[str(x) for x in binding]]
    return subprocess.run(args, input=stdin.encode(), capture_output=True)


key = os.urandom(32)
binding = ("3f2c9a1e-5b7d-4c8e-9f10-a1b2c3d4e5f6", "business-ledger", 7, 1)
document = {"schemaVersion": 4, "nama": "Pangkalan Bu Sri ✓", "angka": [1, 2, 3]}
text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)
failures = []

# 1. Ours sealed, Python opens.
sealed = tool("seal", key, binding, text)
assert sealed.returncode == 0, sealed.stderr
env = json.loads(sealed.stdout)
if list(env) != ["v", "suite", "tenant_id", "object_id", "revision", "key_epoch", "purpose", "nonce",
                 "ciphertext", "tag"]:
    failures.append("envelope members: %r" % list(env))
plain = AESGCM(key).decrypt(unb64u(env["nonce"]), unb64u(env["ciphertext"]) + unb64u(env["tag"]),
                            aad("document", *binding))
if json.loads(plain) != document:
    failures.append("python opened something else: %r" % plain)
try:
    AESGCM(key).decrypt(unb64u(env["nonce"]), unb64u(env["ciphertext"]) + unb64u(env["tag"]),
                        aad("document", binding[0], binding[1], 8, 1))
    failures.append("python opened our envelope under another revision")
except InvalidTag:
    pass

# 2. Python sealed, ours opens.
nonce = os.urandom(12)
ct = AESGCM(key).encrypt(nonce, text.encode(), aad("document", *binding))
penv = {"v": 1, "suite": "AES-256-GCM", "tenant_id": binding[0], "object_id": binding[1],
        "revision": binding[2], "key_epoch": binding[3], "purpose": "document",
        "nonce": b64u(nonce), "ciphertext": b64u(ct[:-16]), "tag": b64u(ct[-16:])}
opened = tool("open", key, binding, json.dumps(penv))
if opened.returncode != 0 or json.loads(opened.stdout) != document:
    failures.append("ours could not open python's envelope: %r %r" % (opened.stdout, opened.stderr))

# 3. Python alters one ciphertext bit: ours refuses with the tag code and no plaintext.
altered = bytearray(ct[:-16])
altered[0] ^= 1
penv["ciphertext"] = b64u(bytes(altered))
refused = tool("open", key, binding, json.dumps(penv))
if refused.returncode != 3 or refused.stderr.strip() != b"AUTHENTICATION_FAILED" or refused.stdout:
    failures.append("altered envelope: %r %r" % (refused.returncode, refused.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("python cryptography %s and ours agree on the envelope" % __import__("cryptography").__version__)
