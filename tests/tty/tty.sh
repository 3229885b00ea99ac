# tty.sh - drives a program in a real terminal: a private tmux server of 80x25 per test.
# Source it from a *.test script:
#
#   . "$(dirname "$0")/tty.sh"             # skips the test (exit 77) without tmux
#   tty_start VAR=value... -- "$TREEHAUL" -P  # runs the program in the pane, through a
#                                          # wrapper that notes the terminal's modes
#   tty_wait 'Please enter a destination :  '  # polls the screen (trailing blanks kept); a
#                                          # timeout is a failed case
#   tty_type 'A:'; tty_key Enter            # exact bytes, then named keys
#   TTY_HOLD=1 tty_start ...; tty_release   # keys typed before the program starts
#   tty_type_split $'\x1b' poll 'OQ'        # the rest once the program waits for it
#   tty_cursor                             # "row col", 0-based, while the program runs
#   tty_status                             # waits for the end, prints the exit status
#   tty_modes_kept                         # 0 when stty -g was the same before and after
#   tty_stop                               # idempotent; also run by the EXIT trap
#
# The pane's program is started with env, never through $SHELL. The wrapper is a small
# bash script: it notes `stty -g`, starts the program with exec (so its pid is the
# program's own, in TTY_DIR/pid), notes `stty -g` again and exits with the program's
# status (128 + N when signal N ended it).
set -u

command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed (tools/install-deps installs it)"; exit 77; }

TREEHAUL=${TREEHAUL:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/treehaul}
[ -x "$TREEHAUL" ] || { echo "treehaul not built: $TREEHAUL" >&2; exit 1; }

. "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"
TTY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/th-tty.XXXXXX")
# A socket's path holds at most 107 bytes: under a long TMPDIR the socket gets a short
# folder of its own in /tmp.
TTY_SOCK_DIR=$TTY_DIR
[ ${#TTY_DIR} -gt 90 ] && TTY_SOCK_DIR=$(mktemp -d /tmp/th-tty.XXXXXX)
TTY_SOCK=$TTY_SOCK_DIR/sock
TTY_RUNNING=0
trap 'tty_stop; rm -rf "$TTY_DIR" "$TTY_SOCK_DIR"' EXIT
cases_start "$TTY_DIR/.cases"

cat >"$TTY_DIR/tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g status off
set -wg remain-on-exit on
CONF

cat >"$TTY_DIR/wrap" <<'WRAP'
dir=$1; shift
[ -n "${TTY_PRE:-}" ] && printf "$TTY_PRE"
[ -p "$dir/hold" ] && read -r _ <"$dir/hold"
stty -g >"$dir/before"
bash -c 'echo $$ >"$0/pid"; exec "$@"' "$dir" "$@"
status=$?
stty -g >"$dir/after"
exit "$status"
WRAP

tty_tmux() { env -u TMUX tmux -S "$TTY_SOCK" "$@"; }

# tty_start [VAR=value...] -- PROGRAM [ARGS...]: a fresh server with the program in its pane.
# TTY_PRE, when set, is printed (printf format) in the pane before the program starts.
# With TTY_HOLD=1 the program is not started until tty_release, so that keys can be typed
# before it runs.
tty_start() {
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  tty_stop
  rm -f "$TTY_DIR/pid" "$TTY_DIR/before" "$TTY_DIR/after" "$TTY_DIR/hold"
  [ "${TTY_HOLD:-0}" = 1 ] && mkfifo "$TTY_DIR/hold"
  tty_tmux -f "$TTY_DIR/tmux.conf" new-session -d -s t -x 80 -y 25 -- \
    env ${vars[@]+"${vars[@]}"} TTY_PRE="${TTY_PRE:-}" bash "$TTY_DIR/wrap" "$TTY_DIR" "$@"
  TTY_RUNNING=1
  [ "${TTY_HOLD:-0}" = 1 ] && return 0
  tty_started
}

# tty_release: starts the program held by TTY_HOLD=1.
tty_release() {
  echo go >"$TTY_DIR/hold"
  tty_started
}

# tty_started: waits until the program runs in the pane.
tty_started() {
  local i
  for i in $(seq 500); do [ -s "$TTY_DIR/pid" ] && return 0; sleep 0.01; done
  echo "the program did not start in the pane" >&2
  return 1
}

# The program's pid while it runs.
tty_pid() { cat "$TTY_DIR/pid"; }

tty_screen() { tty_tmux capture-pane -p -N -t t 2>/dev/null; }

# tty_wait TEXT [SECONDS]: polls every 10 ms until the screen holds TEXT; a timeout is a
# failed case (the checks after it would otherwise look at the wrong screen), shown with
# the screen, and the function fails.
tty_wait() {
  local text=$1 limit=${2:-5} screen i
  for i in $(seq $((limit * 100))); do
    screen=$(tty_screen)
    [[ $screen == *"$text"* ]] && return 0
    sleep 0.01
  done
  tty_fail "timed out waiting for: $text"
  tty_screen | sed 's/^/    |/'
  return 1
}

# tty_absent TEXT [POLLS]: true when TEXT does not appear within POLLS polls 10 ms apart
# (30 by default).
tty_absent() {
  local text=$1 polls=${2:-30} screen i
  for i in $(seq "$polls"); do
    screen=$(tty_screen)
    [[ $screen == *"$text"* ]] && return 1
    sleep 0.01
  done
  return 0
}

# tty_hex TEXT: the bytes of TEXT in hex, as send-keys -H takes them.
tty_hex() { printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ' '; }

# tty_type TEXT: the bytes of TEXT exactly, through send-keys -H.
tty_type() {
  local hex
  hex=$(tty_hex "$1")
  # shellcheck disable=SC2086
  [ -n "${hex// /}" ] && tty_tmux send-keys -t t -H $hex
}

# tty_key NAME...: named keys (Enter, C-c, Up, F1, ...).
tty_key() { tty_tmux send-keys -t t "$@"; }

# tty_blocked_in CALL...: waits (5 s at most) until the program waits in one of the system
# calls named (read, poll); fails when it does not. It looks without pause, so that it sees
# the wait at once.
tty_blocked_in() {
  local pid number call want=" " end
  pid=$(tty_pid)
  for call in "$@"; do
    case $call in read) want+="0 " ;; poll) want+="7 271 " ;; esac
  done
  end=$((${EPOCHREALTIME/./} + 5000000))
  while ((${EPOCHREALTIME/./} < end)); do
    read -r number _ <"/proc/$pid/syscall" 2>/dev/null || return 1
    [[ $want == *" $number "* ]] && return 0
  done
  return 1
}

# tty_type_split FIRST CALL REST: types FIRST, and REST the moment the program is seen
# waiting in the system call CALL (as tty_blocked_in names it) after it: input that comes
# in two reads, as over a slow link. The keys go through a client connected to the server
# beforehand, so that nothing is started between the sight and the keys. Fails when the
# program does not come to wait there (REST is typed all the same).
tty_type_split() {
  local fifo=$TTY_DIR/control out=$TTY_DIR/control.out control status=0 i
  rm -f "$fifo"
  : >"$out"
  mkfifo "$fifo"
  tty_tmux -C attach -t t <"$fifo" >"$out" 2>&1 &
  exec {control}>"$fifo"
  for i in $(seq 500); do [[ $(<"$out") == *%session-changed* ]] && break; sleep 0.01; done
  printf 'send-keys -t t -H %s\n' "$(tty_hex "$1")" >&"$control"
  tty_blocked_in "$2" || status=1
  printf 'send-keys -t t -H %s\n' "$(tty_hex "$3")" >&"$control"
  exec {control}>&-
  rm -f "$fifo"
  return "$status"
}

# "row col" of the cursor, 0-based.
tty_cursor() { tty_tmux display -p -t t '#{cursor_y} #{cursor_x}'; }

# tty_status [SECONDS]: waits until the pane's program has ended and prints its status.
# tmux can lose the pane's SIGCHLD: while the pane is dead without a status, the server
# is nudged with a SIGCHLD of its own.
tty_status() {
  local limit=${1:-10} info dead status server i
  for i in $(seq $((limit * 100))); do
    info=$(tty_tmux display -p -t t '#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pid}' 2>/dev/null) || info=""
    IFS=: read -r dead status _ server <<<"$info"
    if [ "$dead" = 1 ]; then
      if [ -n "$status" ]; then
        TTY_RUNNING=0
        echo "$status"
        return 0
      fi
      [ -n "$server" ] && kill -CHLD "$server" 2>/dev/null
    fi
    sleep 0.01
  done
  echo "timeout"
  return 1
}

# The screen as the program left it (remain-on-exit adds a line and moves it up one).
tty_final_screen() { tty_tmux capture-pane -p -N -t t -S -1 -E 23 2>/dev/null; }

# 0 when the terminal's modes after the program are those from before it.
tty_modes_kept() {
  [ -s "$TTY_DIR/before" ] && [ -s "$TTY_DIR/after" ] &&
    [ "$(cat "$TTY_DIR/before")" = "$(cat "$TTY_DIR/after")" ]
}

# Ends the program (only while its pane is alive) and the server; always succeeds.
tty_stop() {
  if [ "$TTY_RUNNING" = 1 ] && [ -s "$TTY_DIR/pid" ]; then
    local dead
    dead=$(tty_tmux display -p -t t '#{pane_dead}' 2>/dev/null) || dead=1
    [ "$dead" = 0 ] && kill "$(cat "$TTY_DIR/pid")" 2>/dev/null
  fi
  TTY_RUNNING=0
  # The old server must be gone before a new one is asked for on the same socket: a client
  # that meets it while it exits fails with "server exited unexpectedly".
  local server i
  server=$(tty_tmux display -p -t t '#{pid}' 2>/dev/null) || server=""
  tty_tmux kill-server 2>/dev/null
  if [ -n "$server" ]; then
    for i in $(seq 500); do
      tty_process_ended "$server" && break
      sleep 0.01
    done
  fi
  rm -f "$TTY_SOCK"
  return 0
}

# tty_process_ended PID: true once the process has exited (a zombie its parent has not reaped
# yet has exited too; here init may reap late).
tty_process_ended() {
  local key value
  [ -r "/proc/$1/status" ] || return 0
  while read -r key value; do
    [ "$key" = State: ] && { [[ $value == Z* ]] && return 0 || return 1; }
  done <"/proc/$1/status" 2>/dev/null
  return 0
}

# tty_pass NAME, tty_fail NAME: one case, passed or failed.
tty_pass() { cases_pass "$1"; }
tty_fail() { cases_fail "$1"; }

# tty_expect NAME EXPECTED ACTUAL: exact comparison; a failed case shows the screen.
tty_expect() {
  if [ "$2" == "$3" ]; then
    tty_pass "$1"
  else
    tty_fail "$1"
    printf '    expected: %s\n    actual:   %s\n' "$2" "$3"
    tty_screen | sed 's/^/    |/'
  fi
}

# tty_check NAME COMMAND...: the case passes when the command succeeds.
tty_check() {
  if "${@:2}"; then tty_expect "$1" yes yes; else tty_expect "$1" yes no; fi
}

# tty_done: the tally; fails when a case failed, or when no case ran at all.
tty_done() { cases_done; }
