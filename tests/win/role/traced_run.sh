#!/usr/bin/env bash
# A packed launcher run under a tracer (strace -f), as a user debugging an
# application would: the tracer keeps every nested instance from reading its
# parent's memory. Exactly one child must be started, and the run must pass
# its status through. The fixture refuses a fourth process start, so a chain,
# should one begin, ends by itself.
#   traced_run.sh WINE_RUN FIXTURE SCRATCH
set -euo pipefail
wine_run=$1 fixture=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
log_windows="Z:${scratch//\//\\}\\starts.log"
status=0
VOSKAR_TEST_LAUNCH_LOG="$log_windows" PROBE_EXIT=33 \
  timeout 300 strace -f -qq -e trace=none -o /dev/null "$wine_run" "$fixture" traced </dev/null || status=$?
starts=$(grep -c start "$scratch/starts.log" 2>/dev/null || true)
rm -rf "$scratch"
echo "status $status, process starts: ${starts:-0}"
[ "$status" -eq 33 ] && [ "${starts:-0}" -eq 1 ]
