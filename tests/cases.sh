# cases.sh - the tally of a test script's cases, for harness.sh and tty.sh. Each case is
# noted in a file, so that a case checked in a subshell or a pipeline still counts.
#
#   cases_start FILE    the tally's file (emptied)
#   cases_pass NAME     prints "ok - NAME"
#   cases_fail NAME     prints "FAIL - NAME"
#   cases_done          prints the tally; fails when a case failed or none ran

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
