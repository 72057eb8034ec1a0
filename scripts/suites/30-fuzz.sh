#!/usr/bin/env bash
# The command fuzzer over the bridge, 30 seconds from the seed corpus in fuzz/corpus.
# Its own build in build/fuzz: g++ with the sanitizers and edge-coverage hooks, linked
# with the libFuzzer engine of Debian's clang runtime (clang 14 itself cannot compile
# this code base's C++23 library use). A crash, a sanitizer report, a hang or a broken
# answer fails the suite; the input that caused it is kept under build/fuzz/artifacts.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
dir="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-30}

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTLOOM_SANITIZE=ON \
    -DCUTLOOM_FUZZ=ON -DCUTLOOM_BENCH=OFF >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; abort_suite "commands_fuzz: the fuzz build could not be configured"; }
fi
if ! cmake --build "$dir" --target commands_fuzz -j "${JOBS:-$(nproc)}" >"$dir/build.log" 2>&1; then
  tail -n 40 "$dir/build.log"
  abort_suite "commands_fuzz: the fuzz build failed"
fi

work=$suite_work
cp "$root"/fuzz/corpus/commands/* "$work"/
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
timeout $((seconds + 90)) "$dir/commands_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -max_len=65536 -dict="$root/fuzz/commands.dict" \
  -artifact_prefix="$dir/artifacts/" "$work" >"$dir/run.log" 2>&1
rc=$?
grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$dir/run.log" | tail -n 2
if [ "$rc" -eq 0 ]; then
  echo "commands_fuzz: no failure in ${seconds} s"
  passed=1
else
  tail -n 60 "$dir/run.log"
  echo "commands_fuzz: failed (exit $rc); inputs in $dir/artifacts"
  failed=1
fi
suite_result
