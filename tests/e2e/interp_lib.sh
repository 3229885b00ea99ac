# interp_lib.sh - helpers for the tests of the bundled command interpreter (source after
# harness.sh).

# The interpreter beside the treehaul under test: the one treehaul itself runs.
TH_INTERP=$(dirname "$TREEHAUL")/treehaul-command
[ -x "$TH_INTERP" ] || { echo "treehaul-command not built: $TH_INTERP" >&2; exit 1; }

# th_interp ARGS...: runs the interpreter; sets TH_OUT, TH_ERR and TH_STATUS as th_run does.
th_interp() {
  local status=0
  ${TH_AS_USER[@]+"${TH_AS_USER[@]}"} "$TH_INTERP" "$@" >"$TH_TMP/.out" 2>"$TH_TMP/.err" </dev/null || status=$?
  TH_STATUS=$status
  TH_OUT=$(cat "$TH_TMP/.out"; printf x); TH_OUT=${TH_OUT%x}
  TH_ERR=$(cat "$TH_TMP/.err"; printf x); TH_ERR=${TH_ERR%x}
}

# th_copy COMMAND: the interpreter given "/c" and COMMAND, as treehaul hands it over.
th_copy() { th_interp /c "$1"; }

# th_result: "status|standard output|standard error" of the last run, for one comparison,
# with each line break shown as \n.
th_result() { printf '%s|%s|%s' "$TH_STATUS" "${TH_OUT//$'\n'/\\n}" "${TH_ERR//$'\n'/\\n}"; }

# th_fresh L...: drive L mapped to a new, empty folder (and no capacity).
th_fresh() {
  local letter
  for letter in "$@"; do rm -rf "${TH_TMP:?}/$letter"; th_drive "$letter"; done
}

# th_entries DIR: every entry of DIR (hidden ones too), sorted, on one line.
th_entries() { (cd "$1" && LC_ALL=C ls -A | tr '\n' ' '); }

# th_facts FILE: content digest, permission bits and modification time to the nanosecond.
th_facts() { printf '%s %s' "$(md5sum <"$1" | cut -d' ' -f1)" "$(stat -c '%a %y' "$1")"; }

# th_record TEXT...: descriptor 7 becomes a pipe that holds the hand-off record of TEXT...
# (each ended by a NUL, "treehaul-handoff" before them and "end" after), whole, with no
# writer left: as treehaul hands one before the interpreter starts. th_record_close ends it.
th_record() {
  exec 7< <(printf '%s\0' treehaul-handoff "$@" end)
  wait $!
}
th_record_close() { exec 7<&-; }
