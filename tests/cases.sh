# cases.sh - the tally of a test script's cases, for harness.sh and tty.sh. Each case is
# noted in a file, so that a case checked in a subshell or a pipeline still counts.
#
#   cases_start FILE    the tally's file (emptied)
#   cases_pass NAME     prints "ok - NAME"
#   cases_fail NAME     prints "FAIL - NAME"
#   cases_done          prints the tally; fails when a case failed or none ran
#
# A script stopped by SIGTERM (its time limit under CTest), SIGINT or SIGHUP fails with a
# case that says so and ends through its EXIT trap, which takes down what it started (tmux
# servers, mounts, scratch folders); bash would otherwise die without running that trap.

cases_start() { CASES_FILE=$1; : >"$CASES_FILE"; }
cases_pass() { echo "ok - $1"; echo ok >>"$CASES_FILE"; }
cases_fail() { echo "FAIL - $1"; echo FAIL >>"$CASES_FILE"; }
cases_done() {
  local cases failed
  cases=$(wc -l <"$CASES_FILE")
  failed=$(grep -c '^FAIL' "$CASES_FILE")
  echo "$((cases - failed)) of $cases cases passed"
  [ "$failed" -eq 0 ] && [ "$cases" -gt 0 ]
}
cases_stopped() {
  echo "FAIL - stopped by SIG$1 (the test's time limit, or an interrupt)"
  [ -n "${CASES_FILE:-}" ] && echo FAIL >>"$CASES_FILE"
  exit "$2"
}
trap 'cases_stopped TERM 143' TERM
trap 'cases_stopped INT 130' INT
trap 'cases_stopped HUP 129' HUP
