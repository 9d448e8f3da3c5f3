#!/usr/bin/env bash
# sign_in_microsofts_name.sh IN OUT WORK: signs the program IN as OUT with a code-signing
# certificate issued to "Microsoft Corporation" by a certificate authority made here, in WORK.
# The signature holds and names Microsoft; its root is not Microsoft's. Run by the build.
set -euo pipefail
in=$1 out=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cat >"$work/extensions.cnf" <<'CNF'
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = Vintrela Test Root
[ root ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ signer ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root.key" -out "$work/root.pem" \
    -days 3650 -config "$work/extensions.cnf" -extensions root 2>"$work/openssl.log"
openssl req -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$work/signer.csr" \
    -subj "/C=US/O=Microsoft Corporation/CN=Microsoft Corporation" 2>>"$work/openssl.log"
openssl x509 -req -in "$work/signer.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
    -CAcreateserial -out "$work/signer.pem" -days 3650 -extfile "$work/extensions.cnf" \
    -extensions signer 2>>"$work/openssl.log"
osslsigncode sign -certs "$work/signer.pem" -key "$work/signer.key" -h sha256 \
    -in "$in" -out "$out.tmp" >"$work/sign.log"
mv "$out.tmp" "$out"
