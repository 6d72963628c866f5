#!/usr/bin/env bash
# Signs a Windows executable in place with Authenticode (SHA-256) using osslsigncode.
#   sign.sh FILE PKCS12 PASSWORD_FILE [TIMESTAMP_URL]
# The password is read from its file by osslsigncode itself, so it never appears on a command line.
# The signature is written to a new file that replaces FILE only when signing succeeded; when it
# fails FILE is deleted, so the build links it again instead of leaving an unsigned file that looks done.
set -euo pipefail
[ $# -ge 3 ] && [ $# -le 4 ] || { echo "usage: $0 FILE PKCS12 PASSWORD_FILE [TIMESTAMP_URL]" >&2; exit 2; }
file=$1 pkcs12=$2 password_file=$3 timestamp=${4:-}
args=(sign -h sha256 -pkcs12 "$pkcs12" -readpass "$password_file" -n "Glowdex installer")
[ -z "$timestamp" ] || args+=(-ts "$timestamp")
tmp="$file.signing"
rm -f "$tmp"
trap 'rm -f "$tmp"' EXIT
if ! osslsigncode "${args[@]}" -in "$file" -out "$tmp" >"$tmp.log" 2>&1; then
    cat "$tmp.log" >&2
    rm -f "$file" "$tmp.log"
    echo "sign.sh: signing $file failed" >&2
    exit 1
fi
rm -f "$tmp.log"
mv -f "$tmp" "$file"
echo "signed $file"
