#!/usr/bin/env bash
# A packed launcher stored at long paths and started from Linux (a Windows
# program could not start it there: CreateProcessW takes no program path
# longer than 259 units). At 259 units, as Wine names it (Z: and the Linux
# path), the application runs and its status comes back; from 260 on the
# launcher ends with its report and status 2, and unpacks nothing: its
# template names directories long_path_probe_<pid> in Wine's TEMP, and none
# may appear there. A --cache build runs at 260 units too, on its first start
# and on a hit, since it starts no child; with --end-app-with-launcher, or
# when its cache cannot be used, it needs one and ends with the report.
#   long_program_path_e2e.sh WINE_RUN FIXTURE SCRATCH CACHE_FIXTURE CACHE_JOB_FIXTURE
set -uo pipefail
wine_run=$1 fixture=$2 scratch=$3 cache_fixture=$4 cache_job_fixture=$5
rm -rf "$scratch"
mkdir -p "$scratch"

temp_windows=$("$wine_run" cmd /c echo %TEMP% </dev/null | tr -d '\r')
temp=$("$wine_run" winepath -u "$temp_windows" </dev/null 2>/dev/null)
if [ -z "$temp" ] || [ ! -d "$temp" ]; then
  echo "Wine's TEMP ($temp_windows) has no Linux directory: '$temp'"
  exit 1
fi
leftovers() { find "$temp" -maxdepth 1 -name 'long_path_probe_*' | wc -l; }

# Copies the fixture to a path of exactly $1 units as Wine names it, below
# $scratch/$1, in directories of at most 200 characters; prints that path.
place_at_length() {
  local total=$1 dir=$scratch/$1 name=app.exe source=${2:-$fixture}
  local rest=$((total - 2 - ${#dir} - 1 - ${#name}))
  while [ "$rest" -gt 201 ]; do
    dir=$dir/$(printf '%0200d' 0)
    rest=$((rest - 201))
  done
  if [ "$rest" -ge 2 ]; then
    dir=$dir/$(printf "%0$((rest - 1))d" 0)
  elif [ "$rest" -eq 1 ]; then
    name=x$name
  fi
  mkdir -p "$dir"
  cp "$source" "$dir/$name"
  echo "$dir/$name"
}

failures=0
check() {  # what, expected, actual
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

before=$(leftovers)
message="Error, program path too long to launch child (more than 259 characters)."
for length in 259 260 2140; do
  exe=$(place_at_length "$length")
  check "the copy's Windows path has $length units" "$length" "$((2 + ${#exe}))"
  status=0
  PROBE_EXIT=7 PROBE_STDOUT=ran timeout 120 "$wine_run" "$exe" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  if [ "$length" -le 259 ]; then
    check "$length units: status" 7 "$status"
    check "$length units: the application ran" ran "$(cat "$scratch/out")"
  else
    check "$length units: status" 2 "$status"
    check "$length units: report" "$message" "$(tr -d '\r' <"$scratch/err")"
    check "$length units: the application did not run" "" "$(cat "$scratch/out")"
  fi
  check "$length units: nothing left in TEMP" "$before" "$(leftovers)"
done

# Starts $1 (a Linux path); sets status, out and err.
start() {
  status=0
  PROBE_EXIT=7 PROBE_STDOUT=ran timeout 120 "$wine_run" "$1" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out") err=$(tr -d '\r' <"$scratch/err")
}
runs_left() { find "$temp" -maxdepth 1 -name 'onefile_*' | wc -l; }
cache=$temp/long_path_cache_probe job_cache=$temp/long_path_cache_job_probe
rm -rf "$cache" "$job_cache"
runs_before=$(runs_left)
rm -rf "$scratch/260"
cache_exe=$(place_at_length 260 "$cache_fixture")
for start_kind in "first start" "hit"; do
  start "$cache_exe"
  check "cache build, 260 units, $start_kind: status" 7 "$status"
  check "cache build, 260 units, $start_kind: the application ran" ran "$out"
  check "cache build, 260 units, $start_kind: no report" "" "$err"
done
rm -rf "$scratch/260"
start "$(place_at_length 260 "$cache_job_fixture")"
check "cache build with the job, 260 units: status" 2 "$status"
check "cache build with the job, 260 units: report" "$message" "$err"
check "cache build with the job, 260 units: the application did not run" "" "$out"
rm -rf "$cache" "$scratch/260"
echo "in the way" >"$cache"
start "$(place_at_length 260 "$cache_fixture")"
check "cache build that falls back, 260 units: status" 2 "$status"
check "cache build that falls back, 260 units: report" "$message" "$err"
check "cache build that falls back, 260 units: nothing unpacked" "$runs_before" "$(runs_left)"
rm -rf "$cache" "$job_cache"

rm -rf "$scratch"
[ "$failures" -eq 0 ]
