#!/usr/bin/env bash
# Download benchmark: starts the local HTTP server on 127.0.0.1:80, fetches the same 16 MiB body
# with curl, with Python's http.client and with azHTTP (bench/download_bench.exe under Wine), and
# prints the throughput ratio against curl and the download's peak memory against the body size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/build.sh" x86_64 >/dev/null
build="$root/build/x86_64"
pidfile="$build/bench-http.pid"
url=http://127.0.0.1/random/16777216
rounds=7

python3 "$root/tests/server/http_fixture.py" start --pidfile "$pidfile" --port 80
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
figures=$("$root/scripts/wine-run.sh" "$build/bench-wineprefix" "$build/bench/download_bench.exe" | tr -d '\r')
get() { awk -v k="$1" '$1 == k { print $2 }' <<<"$figures"; }
az_s=$(get azhttp_seconds)

awk -v az="$az_s" -v curl="$curl_s" -v py="$python_s" -v added="$(get peak_added_bytes)" \
    -v ratio="$(get peak_ratio)" -v copying="$(get copying_growth_seconds)" \
    -v again="$(get reused_object_seconds)" -v fresh="$(get fresh_memory_seconds)" 'BEGIN {
    mib = 16
    printf "16 MiB body from the local server, median of 7 fetches each\n"
    printf "  azHTTP::Get (Wine)      %7.1f ms  %6.0f MiB/s\n", az * 1000, mib / az
    printf "  curl                    %7.1f ms  %6.0f MiB/s\n", curl * 1000, mib / curl
    printf "  Python http.client      %7.1f ms  %6.0f MiB/s\n", py * 1000, mib / py
    printf "throughput ratio azHTTP / curl: %.2f (goal: at least 0.8); azHTTP / Python: %.2f\n", curl / az, py / az
    printf "  of which writing 16 MiB of fresh memory under Wine takes %.1f ms;\n", fresh * 1000
    printf "  a second Get on the same object (memory already touched): %.1f ms, ratio to curl %.2f\n", again * 1000, curl / again
    printf "peak memory added by the download: %.1f MiB = %.2f x the body (goal: at most 2.5)\n", added / 1048576, ratio
    printf "for comparison, the same body buffer growing by copies on the heap: %.0f ms of bookkeeping alone\n", copying * 1000
}'
