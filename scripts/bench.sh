#!/usr/bin/env bash
# Builds the x86_64 benchmarks and runs them under Wine in a prefix of their own. The compared
# operations run in interleaved rounds and print the median and quartiles: run it twice and
# compare, the machine is shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/build.sh" x86_64 >/dev/null
"$root/scripts/wine-run.sh" "$root/build/x86_64/bench-wineprefix" "$root/build/x86_64/bench/engine_bench.exe"
