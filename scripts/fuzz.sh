#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) in
# build-fuzz and runs each fuzz/fuzz_*.cpp target for the given number of seconds (default 60).
#
# Seeds are the committed files under fuzz/corpus/<target>/; what the fuzzer learns goes to
# fuzz/corpus-work/<target>/ (not committed), and any crashing input is written to
# fuzz/corpus-work/<target>/crash-* and stops that target with a failure. Each target's output
# is kept in build-fuzz/logs/<target>.log; one summary line per target is printed.
# The targets: fuzz_at_reply (the AT reply reader), fuzz_pdu_decoder (both PDU decoders),
# fuzz_status_report (the status report decoder),
# fuzz_probe_replies (the device check's reply rules and ExtractReplyValue), fuzz_driver_replies
# (every driver's reply handlers),
# fuzz_message_list (listings, joining, the QV70_B and CDMA read parsers), fuzz_batch_args
# (the batch command's argument parsers) and fuzz_api_requests (the gateway's request rules).
# fuzz/make_seeds.py rewrites the seeds from the simulator's dialogues.
#
# The sanitizers' quarantine and libFuzzer's tables take several hundred MB on long runs of the
# targets that offer many copies of a reply, hence the 4 GB limit instead of 2.
#
# Usage: scripts/fuzz.sh [seconds] [target ...]
#   scripts/fuzz.sh 1800     every target thirty minutes, one after the other
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVLCHECK_FUZZ=ON -DVLCHECK_TESTS=OFF \
    -DVLCHECK_BENCH=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

cmake --build build-fuzz -j2 --target "${targets[@]}"

# Each target's own output (libFuzzer's progress and, on a crash, the sanitizer's report) goes
# to build-fuzz/logs/<target>.log; the terminal gets one summary line per target. A target that
# crashed, or that ran no input at all, fails the run.
logs=build-fuzz/logs
mkdir -p "$logs"
status=0
for target in "${targets[@]}"; do
    work="fuzz/corpus-work/$target"
    log="$logs/$target.log"
    mkdir -p "$work" "fuzz/corpus/$target"
    result=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=4096 \
        -artifact_prefix="$work/" "$work" "fuzz/corpus/$target" >"$log" 2>&1 || result=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    coverage=$(sed -n 's/.*DONE .*cov: \([0-9]*\).*corp: \([0-9]*\).*/coverage \1, corpus \2/p' \
        "$log" | tail -n 1)
    if [ "$result" -ne 0 ]; then
        echo "$target: FAILED (exit $result) after ${runs:-?} inputs; log $log, inputs $work/crash-*"
        grep -m 1 '^SUMMARY:' "$log" | sed 's/^/    /' || true
        status=1
    elif [ "${runs:-0}" -eq 0 ]; then
        echo "$target: FAILED, ran no input; log $log"
        status=1
    else
        echo "$target: ok, $runs inputs in ${seconds}s${coverage:+, $coverage}; log $log"
    fi
done
exit $status
