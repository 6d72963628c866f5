#!/usr/bin/env bash
# Builds the libFuzzer targets (build/fuzz) and runs each for SECONDS (default 60), one after the
# other, starting from its committed seeds. Prints per target the executions, the coverage and
# any crash with the path of its reproducer; exits non-zero when a target found something.
# New inputs go to build/fuzz/runs/<target>/corpus, never into the committed corpus: copy a
# reproducer into tests/fuzz/corpus/<target>/ once its fault is fixed, so ./test.sh replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/build.sh" fuzz >/dev/null

status=0
for exe in "$root"/build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=${exe##*/fuzz_}
    run="$root/build/fuzz/runs/$name"
    mkdir -p "$run/corpus" "$run/artifacts"
    options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=25 -artifact_prefix="$run/artifacts/")
    [ -f "$root/tests/fuzz/$name.dict" ] && options+=(-dict="$root/tests/fuzz/$name.dict")
    echo "== fuzzing $name for $seconds s"
    rc=0
    "$exe" "${options[@]}" "$run/corpus" "$root/tests/fuzz/corpus/$name" >"$run/last.log" 2>&1 || rc=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/last.log" | tail -1)
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$run/last.log" | tail -1 | sed -E 's/cov: ([0-9]+) ft: ([0-9]+)/\1 edges, \2 features/' || true)
    corpus=$(find "$run/corpus" -type f | wc -l)
    echo "   executions: ${executions:-?}  coverage: ${coverage:-?}  corpus: $corpus inputs"
    if [ "$rc" -ne 0 ]; then
        status=1
        grep -E '^(==[0-9]+==ERROR|SUMMARY|broken:)' "$run/last.log" | head -5 | sed 's/^/   /'
        reproducer=$(sed -n 's/.*Test unit written to //p' "$run/last.log" | tail -1)
        echo "   CRASH, reproducer: ${reproducer:-see $run/last.log}"
        echo "   replay: $exe $reproducer"
    fi
done
exit $status
