#!/usr/bin/env bash
# Download benchmark: starts the local HTTP server on 127.0.0.1:80 (and its TLS listener on
# localhost:443, whose throwaway authority the bench's prefix is made to trust) and fetches the same
# 16 MiB body with azHTTP and with the same WinINet calls issued bare, in interleaved rounds in one
# Wine process (bench/download_bench.exe), over http and then over https; prints their throughput
# ratios, with curl and Python's http.client as context, and the download's peak memory against
# the body size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/build.sh" x86_64 >/dev/null
build="$root/build/x86_64"
pidfile="$build/bench-http.pid"
url=http://127.0.0.1/random/16777216
rounds=7

tls="$build/bench-tls"
python3 "$root/tests/server/http_fixture.py" start --pidfile "$pidfile" --port 80 --tls-dir "$tls"
trap 'python3 "$root/tests/server/http_fixture.py" stop --pidfile "$pidfile"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

curl -s -o /dev/null "$url" # the server makes the body once, on the first request
curl_s=$(for _ in $(seq $rounds); do curl -s -o /dev/null -w '%{time_total}\n' "$url"; done | median)
python_s=$(python3 - "$rounds" <<'PY' | median
import http.client, sys, time
for _ in range(int(sys.argv[1])):
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", 80)
    c.request("GET", "/random/16777216")
    c.getresponse().read()
    c.close()
    print(time.perf_counter() - start)
PY
)
# The authority goes into the prefix's Root store from a process of its own, before any connection.
"$root/scripts/wine-run.sh" "$build/bench-wineprefix" "$build/tests/win/trust_test_authority.exe" "$tls/test-ca.der"
secure=$("$root/scripts/wine-run.sh" "$build/bench-wineprefix" "$build/bench/download_bench.exe" https | tr -d '\r')
figures=$("$root/scripts/wine-run.sh" "$build/bench-wineprefix" "$build/bench/download_bench.exe" | tr -d '\r')
get() { awk -v k="$1" '$1 == k { print $2 }' <<<"$figures"; }
getsecure() { awk -v k="$1" '$1 == k { print $2 }' <<<"$secure"; }

awk -v az="$(get azhttp_seconds)" -v bare="$(get bare_seconds)" -v ratio="$(get ratio)" -v q1="$(get ratio_q1)" \
    -v q3="$(get ratio_q3)" -v reused="$(get reused_seconds)" -v barereused="$(get bare_reused_seconds)" \
    -v rratio="$(get reused_ratio)" -v rq1="$(get reused_ratio_q1)" -v rq3="$(get reused_ratio_q3)" \
    -v rounds="$(get rounds)" -v curl="$curl_s" -v py="$python_s" -v added="$(get peak_added_bytes)" \
    -v peak="$(get peak_ratio)" -v saz="$(getsecure azhttp_seconds)" -v sbare="$(getsecure bare_seconds)" \
    -v sratio="$(getsecure ratio)" -v sq1="$(getsecure ratio_q1)" -v sq3="$(getsecure ratio_q3)" 'BEGIN {
    mib = 16
    printf "16 MiB body from the local server\n"
    printf "azHTTP against the same WinINet calls issued bare in the same process, %d interleaved rounds:\n", rounds
    printf "  azHTTP::Get, fresh object        %7.1f ms  %6.0f MiB/s\n", az * 1000, mib / az
    printf "  bare WinINet, fresh buffer       %7.1f ms  %6.0f MiB/s\n", bare * 1000, mib / bare
    printf "  throughput ratio azHTTP / bare: %.2f (quartiles %.2f to %.2f; goal: at least 0.9)\n", ratio, q1, q3
    printf "  azHTTP::Get, object used again   %7.1f ms  %6.0f MiB/s\n", reused * 1000, mib / reused
    printf "  bare WinINet, buffer kept        %7.1f ms  %6.0f MiB/s\n", barereused * 1000, mib / barereused
    printf "  throughput ratio, memory already touched: %.2f (quartiles %.2f to %.2f)\n", rratio, rq1, rq3
    printf "the same over https (TLS to localhost:443), %d interleaved rounds:\n", rounds
    printf "  azHTTP::Get, fresh object        %7.1f ms  %6.0f MiB/s\n", saz * 1000, mib / saz
    printf "  bare WinINet, fresh buffer       %7.1f ms  %6.0f MiB/s\n", sbare * 1000, mib / sbare
    printf "  throughput ratio azHTTP / bare over https: %.2f (quartiles %.2f to %.2f)\n", sratio, sq1, sq3
    printf "context, native clients on Linux (median of 7 each; not comparable with Wine):\n"
    printf "  curl                             %7.1f ms  %6.0f MiB/s\n", curl * 1000, mib / curl
    printf "  Python http.client               %7.1f ms  %6.0f MiB/s\n", py * 1000, mib / py
    printf "peak memory added by the download: %.1f MiB = %.2f x the body (goal: at most 2.5)\n", added / 1048576, peak
}'
