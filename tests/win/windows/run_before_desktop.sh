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
# Last, with a display of its own (Xvfb), a windowed launcher started before
# any desktop: it must not start one, must make its window once another
# program (notepad) has started it, and must then clean up when the session
# ends (wineboot --end-session).
#   run_before_desktop.sh GUI_FIXTURE CONSOLE_FIXTURE WINDOW_LIST
# WINDOW_LIST prints the classes of the desktop's top-level windows. The
# timeouts and waits are hang guards only.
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

# Waits (hang guard: 60 s) until the command succeeds.
wait_until() {
  local i
  for i in $(seq 1 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/voskar-before-desktop-XXXXXX")
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
if wait_until test -s "$scratch/display"; then
  export DISPLAY=":$(tr -d '\n' <"$scratch/display")"
  fresh_server || exit 1
  temp=$(wine winepath -u "$(wine cmd /c echo %TEMP% </dev/null | tr -d '\r')" </dev/null 2>/dev/null)
  extraction_directories() { ls -d "$temp"/onefile_* 2>/dev/null | wc -l; }
  ready=$(windows_path "$scratch/ready")
  earlier=$(extraction_directories)
  PROBE_READY=$ready PROBE_SLEEP_MS=120000 PROBE_EXIT=0 timeout 180 wine "$1" </dev/null >/dev/null 2>&1 &
  launcher=$!
  wait_until test -e "$scratch/ready"
  check "windowed launcher with a display: it started no desktop" "" "$(desktop_processes)"
  check "windowed launcher with a display: its application unpacked" $((earlier + 1)) "$(extraction_directories)"
  wine notepad </dev/null >/dev/null 2>&1 &
  has_session_window() { wine "$3" </dev/null 2>/dev/null | tr -d '\r' | grep -qx VoskarOnefileSessionEnd; }
  wait_until has_session_window "$@"
  check "windowed launcher with a display: its window once notepad started the desktop" 0 $?
  wine wineboot --end-session </dev/null >/dev/null 2>&1
  status=0
  wait $launcher || status=$?
  check "windowed launcher with a display: status after the end of the session" 0 "$status"
  check "windowed launcher with a display: its directory removed" "$earlier" "$(extraction_directories)"
else
  echo "FAILED: Xvfb did not start"
  cat "$scratch/xvfb.log"
  failures=$((failures + 1))
fi
stop_server
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$scratch"
[ "$failures" -eq 0 ]
