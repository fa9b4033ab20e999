#!/usr/bin/env bash
# Runs every test: the check that no source includes a layer above its own
# (scripts/check-layers.py), the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the engine
# tests, and each libFuzzer target for a bounded time (FUZZ_SECONDS, default
# 60) on every core.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

step() { printf '\n=== %s\n' "$*"; }

step "layers"
python3 scripts/check-layers.py

step "build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"

step "build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_ASAN=ON -DTARNWICK_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"

step "build (TSan)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF -DTARNWICK_UI=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target engine_control_test engine_file_sensor_test engine_live_test \
  engine_lifetime_test engine_sensor_tool_test ui_panel_rows_test ui_panel_shutdown_test

step "build (libFuzzer, clang)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF -DTARNWICK_UI=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target fuzz_rulefile fuzz_decode fuzz_defrag fuzz_analyse

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

step "fuzz targets, ${FUZZ_SECONDS} s each"
for target in build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$name/." "$corpus/" 2>/dev/null || true
  echo "--- $name"
  # One worker per core (libFuzzer's fork mode: jobs in child processes whose
  # findings are merged), so the bounded time explores as much as it can.
  "$target" -fork="$JOBS" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done

step "tests (TSan, engine)"
ctest --test-dir build-tsan -L engine --output-on-failure

step "tests (ASan + UBSan)"
ctest --test-dir build-asan --output-on-failure -j "$JOBS"

step "tests"
ctest --test-dir build --output-on-failure -j "$JOBS"
