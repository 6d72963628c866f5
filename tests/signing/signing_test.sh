#!/usr/bin/env bash
# The build's Authenticode signing, with a certificate authority and a code-signing certificate made
# here for the run (nothing secret is kept in the repository).
#   signing_test.sh sign WORK INSTALLER   makes the authority and certificate in WORK and signs a copy
#                                         of INSTALLER as WORK/glowdex-setup.exe with scripts/sign.sh,
#                                         the step the build runs
#   signing_test.sh verify WORK           osslsigncode verify passes against the authority; a copy
#                                         with one byte changed, in the code, in the payload or just
#                                         before the signature, fails
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-} work=${2:-}
[ -n "$work" ] || { echo "usage: $0 sign WORK INSTALLER | verify WORK" >&2; exit 2; }

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$mode" in
sign)
    installer=${3:?installer}
    rm -rf "$work"
    mkdir -p "$work"
    cd "$work"
    cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Glowdex Test Root CA
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -sha256 \
        -config ca.cnf -extensions ca 2>/dev/null
    openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
        -subj "/CN=Glowdex Test Signer/O=The Glowdex authors" 2>/dev/null
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
        -sha256 -extfile ca.cnf -extensions signer 2>/dev/null
    # The password file holds one line, as a vendor's would.
    openssl rand -hex 16 >password.txt
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
        -passout file:password.txt
    rm -f ca.key signer.key
    cp "$installer" glowdex-setup.exe
    "$root/scripts/sign.sh" "$work/glowdex-setup.exe" "$work/signer.p12" "$work/password.txt"
    ;;
verify)
    cd "$work"
    [ -f glowdex-setup.exe ] || fail "no signed file in $work"
    out=$(osslsigncode verify -CAfile ca.pem -in glowdex-setup.exe 2>&1) || fail "verify of the signed file failed: $out"
    grep -q "Signature verification: ok" <<<"$out" || fail "no verified signature: $out"
    grep -qi "digest algorithm.*SHA256" <<<"$out" || fail "not a SHA-256 signature: $out"
    grep -q "Glowdex Test Signer" <<<"$out" || fail "signer not named: $out"

    size=$(stat -c %s glowdex-setup.exe)
    # The signature sits at the end of the file; its table starts at the certificate directory entry.
    pe=$(od -An -tu4 -j60 -N4 glowdex-setup.exe | tr -d ' ')
    magic=$(od -An -tx2 -j$((pe + 24)) -N2 glowdex-setup.exe | tr -d ' ')
    case "$magic" in 010b) directories=$((pe + 24 + 96)) ;; 020b) directories=$((pe + 24 + 112)) ;;
    *) fail "not a PE file (magic $magic)" ;; esac
    certificates=$(od -An -tu4 -j$((directories + 4 * 8)) -N4 glowdex-setup.exe | tr -d ' ')
    [ "$certificates" -gt 0 ] || fail "no certificate table"
    for offset in 1024 $((certificates / 2)) $((certificates - 1)); do
        cp glowdex-setup.exe changed.exe
        byte=$(od -An -tu1 -j"$offset" -N1 changed.exe | tr -d ' ')
        printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of=changed.exe bs=1 seek="$offset" conv=notrunc status=none
        cmp -s glowdex-setup.exe changed.exe && fail "byte $offset not changed"
        if osslsigncode verify -CAfile ca.pem -in changed.exe >changed.log 2>&1; then
            fail "a copy with byte $offset of $size changed still verifies"
        fi
    done
    rm -f changed.exe changed.log
    echo "signature verified; copies with one byte changed are refused"
    ;;
*)
    echo "usage: $0 sign WORK INSTALLER | verify WORK" >&2
    exit 2
    ;;
esac
