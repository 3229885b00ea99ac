# harness.sh - end-to-end test helpers: real binaries, real trees in a temporary folder,
# drives mapped with TREEHAUL_DRIVE_<L>. Source it from a *.test script:
#
#   . "$(dirname "$0")/harness.sh"
#   th_tree A 'SUB/' 'SUB/A.EXE=hello' 'b.txt'     # files (=content) and folders (/) under drive A's root
#   th_run -O 'B:\' 'A:\*.EXE' </dev/null        # fills TH_OUT, TH_ERR, TH_STATUS
#   th_expect "name of the case" "expected" "$TH_OUT"
#   th_listing B                                   # the files under B with their content
#   th_done                                        # exits 1 if any case failed
#
# Cases print "ok - name" or "FAIL - name" with a diff of expected against actual; the
# tally is cases.sh's.
set -u

TREEHAUL=${TREEHAUL:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/treehaul}
[ -x "$TREEHAUL" ] || { echo "treehaul not built: $TREEHAUL" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"
TH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/th-e2e.XXXXXX")
cases_start "$TH_TMP/.cases"
trap 'chmod -R u+rwx "$TH_TMP" 2>/dev/null; rm -rf "$TH_TMP"' EXIT

# A clean environment: no drive settings or COMSPEC from outside the test.
for v in $(env | sed -n 's/^\(TREEHAUL_DRIVE_[A-Z_]*\)=.*/\1/p') COMSPEC; do unset "$v"; done

# th_drive L [SIZE]: maps drive L to the folder $TH_TMP/L (made if missing), with a capacity
# when SIZE is given, without one otherwise.
th_drive() {
  local letter=$1
  mkdir -p "$TH_TMP/$letter"
  export "TREEHAUL_DRIVE_$letter=$TH_TMP/$letter"
  if [ $# -ge 2 ]; then export "TREEHAUL_DRIVE_${letter}_SIZE=$2"; else unset "TREEHAUL_DRIVE_${letter}_SIZE"; fi
}

# th_tree L ENTRY...: under drive L's folder (mapped if needed), "dir/" makes a folder,
# "path=content" a file with that content, "path" an empty file.
th_tree() {
  local letter=$1 entry path
  shift
  [ -d "$TH_TMP/$letter" ] || th_drive "$letter"
  for entry in "$@"; do
    case $entry in
      */) mkdir -p "$TH_TMP/$letter/$entry" ;;
      *=*) path=${entry%%=*}; mkdir -p "$(dirname "$TH_TMP/$letter/$path")"
           printf '%s' "${entry#*=}" >"$TH_TMP/$letter/$path" ;;
      *) mkdir -p "$(dirname "$TH_TMP/$letter/$entry")"; : >"$TH_TMP/$letter/$entry" ;;
    esac
  done
}

# th_listing L: the files under drive L's folder with their content, sorted, one per line
# ("SUB/A.EXE=content").
th_listing() {
  (cd "$TH_TMP/$1" && find . -type f | LC_ALL=C sort | while IFS= read -r f; do
     printf '%s=%s\n' "${f#./}" "$(cat "$f")"; done)
}

# TH_AS_USER: the words th_run (and th_interp) put before the program: none, or those of
# th_unprivileged.
TH_AS_USER=()

# th_unprivileged: cases whose outcome hangs on rights run as a user without any special
# ones, never as root (whose rights pass every check of permissions): when the tests run as
# root, TH_AS_USER becomes setpriv to user and group 65534 and the scratch folder is opened to
# them (folders the user writes into must be given to it). The user runs copies of treehaul
# and its interpreter made in the scratch folder (TREEHAUL and TH_INTERP name them meanwhile),
# since the build tree may lie where that user cannot reach, under a home of mode 0700.
# Says why and fails when that user cannot run programs there; th_privileged ends it.
TH_BUILT_TREEHAUL=$TREEHAUL
th_unprivileged() {
  [ "$(id -u)" = 0 ] || return 0
  local copies=$TH_TMP/.programs
  if [ ! -d "$copies" ]; then
    mkdir -p "$copies"
    install -m 755 "$TH_BUILT_TREEHAUL" "$(dirname "$TH_BUILT_TREEHAUL")/treehaul-command" "$copies/"
  fi
  chmod 755 "$TH_TMP"
  TH_AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if ! "${TH_AS_USER[@]}" "$copies/treehaul" --version >/dev/null 2>&1; then
    TH_AS_USER=()
    echo "SKIP (these cases): running as root, and user 65534 cannot run programs in the scratch folder $TH_TMP (TMPDIR)"
    return 1
  fi
  TREEHAUL=$copies/treehaul
  [ -z "${TH_INTERP:-}" ] || TH_INTERP=$copies/treehaul-command
}
th_privileged() {
  TH_AS_USER=()
  TREEHAUL=$TH_BUILT_TREEHAUL
  [ -z "${TH_INTERP:-}" ] || TH_INTERP=$(dirname "$TREEHAUL")/treehaul-command
}

# th_give DIR...: the folders (and all below them) belong to the user of th_unprivileged.
th_give() { [ ${#TH_AS_USER[@]} -eq 0 ] || chown -R 65534:65534 "$@"; }

# th_run ARGS...: runs treehaul with standard input as given by the caller; sets TH_OUT,
# TH_ERR (exactly as written, final line break included) and TH_STATUS.
th_run() {
  local status=0
  ${TH_AS_USER[@]+"${TH_AS_USER[@]}"} "$TREEHAUL" "$@" >"$TH_TMP/.out" 2>"$TH_TMP/.err" || status=$?
  TH_STATUS=$status
  TH_OUT=$(cat "$TH_TMP/.out"; printf x); TH_OUT=${TH_OUT%x}
  TH_ERR=$(cat "$TH_TMP/.err"; printf x); TH_ERR=${TH_ERR%x}
}

# th_pass NAME, th_fail NAME: one case, passed or failed (the checks below use them).
th_pass() { cases_pass "$1"; }
th_fail() { cases_fail "$1"; }

# th_expect NAME EXPECTED ACTUAL: exact comparison, with a diff on failure.
th_expect() {
  if [ "$2" == "$3" ]; then
    th_pass "$1"
  else
    th_fail "$1"
    diff -u --label expected --label actual <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}

# th_expect_parts NAME LABELS EXPECTED ACTUAL: EXPECTED and ACTUAL are parts joined by "|",
# which LABELS names in the same way ("status|standard error|files"); each part is a case
# of its own, "NAME: LABEL", so that a failure names what broke.
th_expect_parts() {
  local -a labels want got
  th_split_parts "$2"; labels=("${TH_PARTS[@]}")
  th_split_parts "$3"; want=("${TH_PARTS[@]}")
  th_split_parts "$4"; got=("${TH_PARTS[@]}")
  if [ ${#want[@]} -ne ${#labels[@]} ] || [ ${#got[@]} -ne ${#labels[@]} ]; then
    th_expect "$1: ${#labels[@]} parts" "$3" "$4"
    return
  fi
  local i
  for i in "${!labels[@]}"; do th_expect "$1: ${labels[i]}" "${want[i]}" "${got[i]}"; done
}
# th_split_parts TEXT: TH_PARTS becomes the pieces of TEXT between "|" (empty ones kept).
th_split_parts() {
  local text=$1
  TH_PARTS=()
  while [[ $text == *'|'* ]]; do TH_PARTS+=("${text%%|*}"); text=${text#*|}; done
  TH_PARTS+=("$text")
}

# th_expect_match NAME GLOB ACTUAL: ACTUAL must match the bash pattern GLOB.
th_expect_match() {
  # shellcheck disable=SC2053
  if [[ $3 == $2 ]]; then
    th_pass "$1"
  else
    th_fail "$1"; printf '    wanted pattern: %s\n    got: %s\n' "$2" "$3"
  fi
}

# th_skip REASON: the whole script is skipped, aloud.
th_skip() { echo "SKIP: $1"; exit 77; }

# th_done: the tally; fails when a case failed, or when no case ran at all.
th_done() { cases_done; }
