#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds from the seed corpus, with its dictionary.
# usage: tests/fuzz/run_fuzz.sh BUILD_DIR TARGET SECONDS [WORK_DIR] [-- LIBFUZZER_OPTIONS...]
#   BUILD_DIR  a build configured with -DQUARNEL_FUZZ=ON (clang), targets and fuzz_corpus built
#   TARGET     level, texture, font, levc, script or pcx
#   WORK_DIR   where the growing corpus, crash inputs and error.txt go (default: a new
#              temporary directory); an existing one continues its corpus
# Exits non-zero when the target found a crash (its input is left in WORK_DIR as crash-*).
# The last lines printed are libFuzzer's final statistics (executions, executions per second).
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
target="$2"
seconds="$3"
shift 3
work=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  work="$1"
  shift
fi
[ "${1:-}" = "--" ] && shift
source_dir="$(cd "$(dirname "$0")" && pwd)"
binary="$build/tests/fuzz/fuzz_$target"
seeds="$build/tests/fuzz/corpus/$target"
[ -x "$binary" ] || { echo "run_fuzz.sh: $binary is not built" >&2; exit 2; }
[ -d "$seeds" ] || { echo "run_fuzz.sh: no seed corpus in $seeds (build fuzz_corpus)" >&2; exit 2; }
if [ -z "$work" ]; then
  work="$(mktemp -d /tmp/quarnel-fuzz-$target-XXXXXX)"
fi
mkdir -p "$work/corpus"
work="$(cd "$work" && pwd)"
echo "run_fuzz.sh: fuzz_$target for ${seconds}s in $work"

# A huge count must reach the loaders' out-of-memory stop: blocks above 3 GiB are refused
# by the allocator (null, as malloc does on a machine that cannot give them) instead of
# being mapped, and libFuzzer's own malloc limit is set above that.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=3072:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The runner's parsers hold small inputs: for them any block above 64 MiB is a fault.
limits="-malloc_limit_mb=131072 -rss_limit_mb=3072"
case "$target" in
  script|pcx) limits="-malloc_limit_mb=64 -rss_limit_mb=2048" ;;
esac
cd "$work"
exec "$binary" -max_total_time="$seconds" -print_final_stats=1 \
  $limits \
  -dict="$source_dir/dict/$target.dict" -artifact_prefix="$work/" \
  "$@" "$work/corpus" "$seeds" $(ls -d "$source_dir/regressions/$target" 2>/dev/null)
