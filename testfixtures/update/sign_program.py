#!/usr/bin/env python3
"""Signs a program as the maker ships it: a detached CMS signature (DER, by `openssl cms
-sign -binary`) over the program's bytes appended to it, then the signature's length (4
bytes, big-endian) and the marker the signer check looks for. The program runs as before.

Usage: sign_program.py PROGRAM SIGNER_CERT SIGNER_KEY [CHAIN_CERTS]
"""
import os
import struct
import subprocess
import sys
import tempfile

MARKER = b"~Corvalt signature appended~\n"


def main():
    program, cert, key = sys.argv[1:4]
    chain = sys.argv[4] if len(sys.argv) > 4 else None
    with tempfile.TemporaryDirectory() as work:
        signature = os.path.join(work, "signature.der")
        command = ["openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", program,
                   "-signer", cert, "-inkey", key, "-out", signature]
        if chain:
            command += ["-certfile", chain]
        subprocess.run(command, check=True)
        with open(signature, "rb") as f:
            der = f.read()
    with open(program, "ab") as f:
        f.write(der + struct.pack(">I", len(der)) + MARKER)


if __name__ == "__main__":
    main()
