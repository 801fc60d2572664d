#!/usr/bin/env bash
# Packed launchers run in a Wine prefix where no desktop process runs yet, as
# CI pipelines run them: from cmd with the output read through a pipe, and
# under a tracer (strace -f). Each run must end and close the pipe. Under
# Wine the first window of a prefix starts the desktop process from the
# process that made it, which keeps that process's standard error and is its
# child for the tracer; one started by a short run never ends while the
# wineserver lives. So the prefix is this script's own (out/wineprefix-fresh),
# with a persistent server, as CI primes it, restarted before every run so
# that no desktop is left from the one before.
#   run_before_desktop.sh GUI_FIXTURE CONSOLE_FIXTURE
# The timeouts are hang guards only.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
export WINEPREFIX="$root/out/wineprefix-fresh"
. "$root/scripts/wine-env"
"$root/scripts/wine-prefix" || exit 1
command -v strace >/dev/null || { echo "strace is missing (scripts/install-deps)"; exit 1; }

# Process ids of this prefix's desktop processes.
desktop_processes() {
  local p
  for p in $(pgrep -f 'explorer\.exe /desktop'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$p"
  done
}

stop_server() {
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
}

# A fresh persistent server with its services started from /dev/null.
# wineboot starts a desktop too, which ends about a second after wineboot;
# the run must not find it.
fresh_server() {
  stop_server
  wineserver -p </dev/null >/dev/null 2>&1
  voskar_wine_start_services
  local i
  for i in $(seq 1 300); do
    [ -z "$(desktop_processes)" ] && return 0
    sleep 0.1
  done
  echo "a desktop process of wineboot did not end"
  return 1
}

windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }

failures=0
check() {  # name, expected, actual
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

export PROBE_EXIT=33 PROBE_STDOUT=probe-output
for fixture in "$1" "$2"; do
  name=$(basename "$fixture")
  exe=$(windows_path "$fixture")

  fresh_server || exit 1
  # Standard output and error in one pipe: the reader ends only when every
  # process that holds either has closed it. timeout ends the whole group.
  output=$(timeout 30 bash -c '{ wine cmd /c "$0" </dev/null 2>&1; echo " status $?"; } | tr -d "\r"' "$exe")
  check "$name from cmd through a pipe" "probe-output status 33" "$(echo $output)"

  fresh_server || exit 1
  status=0
  timeout 30 strace -f -qq -e trace=none -o /dev/null wine "$fixture" </dev/null >/dev/null 2>&1 || status=$?
  check "$name under strace -f" 33 "$status"
done

stop_server
[ "$failures" -eq 0 ]
