#!/usr/bin/env bash
# scripts/wine-run runs a program on the caller's display (a windowed
# program needs it to show its windows, and so to be closed and end), and
# without one when given --no-display, as the tests run. The program sees
# DISPLAY in its environment exactly when Wine was given one.
#   wine_run_display_test.sh SCRIPTS_DIR
set -uo pipefail
scripts=$1
failures=0
shown() { DISPLAY=:93 "$scripts/wine-run" "$@" cmd /c 'echo display=%DISPLAY%' </dev/null 2>/dev/null | tr -d '\r'; }
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
check "the caller's display reaches the program" "display=:93" "$(shown)"
check "--no-display runs it without one" "display=%DISPLAY%" "$(shown --no-display)"
[ $failures -eq 0 ]
