"""Cross-implementation check of the vault envelope with Python's `cryptography` package.

Python opens an envelope our code sealed, using only the key and the additional data it builds
itself from the published rule; then our code opens an envelope Python sealed, and refuses one
whose ciphertext Python altered. The same both ways for the compressed envelope (version 2, a
zstd frame of the document, with `zstandard`), and our refusals of a version swapped under the
tag, a truncated frame and a frame that inflates past 64 MiB.
Usage: python_interop.py PATH_TO_vault_interop_tool
"""
import base64
import json
import os
import subprocess
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
import zstandard

LABEL = "KORVILA-VAULT-SEAL1"  # fixed in every build; envelopes under another label never open
TOOL = sys.argv[1]


def b64u(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def unb64u(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def aad(purpose, tenant, obj, revision, epoch, version=1) -> bytes:
    head = [LABEL, 1, "AES-256-GCM"] if version == 1 else [LABEL, 2, "AES-256-GCM", "zstd"]
    return json.dumps(head + [purpose, tenant, obj, revision, epoch],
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

# 4. The compressed envelope: ours sealed, Python opens.
sealed2 = tool("seal2", key, binding, text)
assert sealed2.returncode == 0, sealed2.stderr
env2 = json.loads(sealed2.stdout)
if env2["v"] != 2 or list(env2) != list(env):
    failures.append("compressed envelope members: %r" % list(env2))
frame = AESGCM(key).decrypt(unb64u(env2["nonce"]), unb64u(env2["ciphertext"]) + unb64u(env2["tag"]),
                            aad("document", *binding, version=2))
if json.loads(zstandard.ZstdDecompressor().decompress(frame, max_output_size=64 << 20)) != document:
    failures.append("python inflated something else")


# 5. Python sealed a compressed envelope: ours opens it, and refuses the broken ones.
def python_v2(payload, version_in_aad=2):
    n = os.urandom(12)
    sealed_ct = AESGCM(key).encrypt(n, payload, aad("document", *binding, version=version_in_aad))
    return json.dumps({"v": 2, "suite": "AES-256-GCM", "tenant_id": binding[0], "object_id": binding[1],
                       "revision": binding[2], "key_epoch": binding[3], "purpose": "document",
                       "nonce": b64u(n), "ciphertext": b64u(sealed_ct[:-16]), "tag": b64u(sealed_ct[-16:])})


good_frame = zstandard.ZstdCompressor(level=3).compress(text.encode())
opened2 = tool("open", key, binding, python_v2(good_frame))
if opened2.returncode != 0 or json.loads(opened2.stdout) != document:
    failures.append("ours could not open python's compressed envelope: %r" % opened2.stderr)
bomb = zstandard.ZstdCompressor(level=3).compress(b"\0" * ((64 << 20) + 1))
for name, envelope_text, code in [
        ("version swapped", python_v2(good_frame, version_in_aad=1), b"AUTHENTICATION_FAILED"),
        ("truncated frame", python_v2(good_frame[:-3]), b"INVALID_COMPRESSION"),
        ("bomb", python_v2(bomb), b"DOCUMENT_TOO_LARGE")]:
    refused2 = tool("open", key, binding, envelope_text)
    if refused2.returncode != 3 or refused2.stderr.strip() != code or refused2.stdout:
        failures.append("%s: %r %r" % (name, refused2.returncode, refused2.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("python cryptography %s, zstandard %s and ours agree on both envelopes"
      % (__import__("cryptography").__version__, zstandard.__version__))
