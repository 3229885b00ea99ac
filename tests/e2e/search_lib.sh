# search_lib.sh - helpers for the search-and-copy end-to-end tests (source after harness.sh).

# th_body: what a run wrote between "Please Wait ....\n\n" and the exit notice, with the
# elapsed time replaced by "M Min  S Sec" (the only figure that differs between runs).
th_body() {
  local body=${TH_OUT#*Please Wait ....$'\n\n'}
  body=${body%%$'\nQuestions or suggestions regarding TREEHAUL'*}
  printf '%s' "$body" | sed -E 's/^(Elapsed Time +)[0-9]+ Min  [0-9]+ Sec/\1M Min  S Sec/'
}

# th_counts: "copied=N bypassed=N dirs=N" from the run report in TH_OUT.
th_counts() {
  local c b d
  c=$(printf '%s' "$TH_OUT" | sed -n 's/^Number of file(s) copied  *\([0-9]*\) *$/\1/p')
  b=$(printf '%s' "$TH_OUT" | sed -n 's/^Number of file(s) bypassed  *\([0-9]*\) *$/\1/p')
  d=$(printf '%s' "$TH_OUT" | sed -n 's/^Number of subdirectories searched  *\([0-9]*\) *$/\1/p')
  printf 'copied=%s bypassed=%s dirs=%s' "$c" "$b" "$d"
}

# th_questions: the Y/N/Q questions a piped run asked, one per line, in order.
th_questions() {
  printf '%s' "$TH_OUT" | grep -o '^[A-Z]:[^ ]* (Y/N/Q)? ' | sed 's/ (Y\/N\/Q)? $//'
}

# th_report C B D: the report a run ends with when it printed counts C, B and D.
th_report() {
  printf '\n\nElapsed Time                        M Min  S Sec\nNumber of file(s) copied            %s   \nNumber of file(s) bypassed          %s   \nNumber of subdirectories searched   %s   ' "$1" "$2" "$3"
}

# th_expect_contains NAME NEEDLE... -- ACTUAL: every NEEDLE occurs in ACTUAL, in order.
th_expect_contains() {
  local name=$1 rest pattern=''
  shift
  while [ "$1" != "--" ]; do pattern+="*$(printf '%q' "$1")"; shift; done
  rest=$2
  # shellcheck disable=SC2053
  if eval "[[ \$rest == ${pattern}* ]]"; then
    th_pass "$name"
  else
    th_fail "$name"; printf '    wanted, in order: %s\n    got: %s\n' "$pattern" "$rest"
  fi
}

# A run fed through a pipe while the test watches its output:
#   th_start ARGS...      starts treehaul with its standard input on a FIFO, with SIGINT
#                         and SIGQUIT at their defaults as a terminal's command has them
#                         (a background job of a script would start with them ignored)
#   th_wait_out TEXT      waits (10 s at most) until standard output holds TEXT; a
#                         timeout is a failed case
#   th_send TEXT          writes TEXT to its standard input
#   th_finish             closes its input, waits for the end; sets TH_OUT, TH_ERR, TH_STATUS
th_start() {
  rm -f "$TH_TMP/.in"
  mkfifo "$TH_TMP/.in"
  # Emptied here, not only by the redirection below, which the background job may make
  # after th_wait_out has looked: it would see the last run's output.
  : >"$TH_TMP/.out"
  : >"$TH_TMP/.err"
  env --default-signal=INT,QUIT "$TREEHAUL" "$@" <"$TH_TMP/.in" >"$TH_TMP/.out" 2>"$TH_TMP/.err" &
  TH_PID=$!
  exec {TH_IN}>"$TH_TMP/.in"
}
th_wait_out() {
  local i
  for ((i = 0; i < 1000; i++)); do
    [[ $(cat "$TH_TMP/.out") == *"$1"* ]] && return 0
    sleep 0.01
  done
  th_fail "timed out waiting for: $1"; echo "    output so far:"; sed 's/^/    | /' "$TH_TMP/.out"
  return 1
}
th_send() { printf '%s' "$1" >&"$TH_IN"; }
th_finish() {
  local status=0
  exec {TH_IN}>&-
  wait "$TH_PID" || status=$?
  TH_STATUS=$status
  TH_OUT=$(cat "$TH_TMP/.out"; printf x); TH_OUT=${TH_OUT%x}
  TH_ERR=$(cat "$TH_TMP/.err"; printf x); TH_ERR=${TH_ERR%x}
}
