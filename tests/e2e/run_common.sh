# run_common.sh - texts that the run-control tests expect, sourced after harness.sh.

# The exit notice, with the contact lines this build was configured with.
th_contact() {
  local cache=${TREEHAUL_BUILD_DIR:-$(dirname "$TREEHAUL")}/CMakeCache.txt
  sed -n "s/^TREEHAUL_CONTACT_$1:STRING=//p" "$cache"
}
RUN_NOTICE=$(printf '\nQuestions or suggestions regarding TREEHAUL should be directed\nto the author\n%s\n%s\n%s\n%s\n\nx' \
  "$(th_contact NAME)" "$(th_contact STREET)" "$(th_contact CITY)" "$(th_contact PHONE)")
RUN_NOTICE=${RUN_NOTICE%x}
RUN_BANNER=$(printf 'TREEHAUL 2.0  Search a directory tree and copy the files found\nDATE LAST REVISED : Dec 28 1993 \nx')
RUN_BANNER=${RUN_BANNER%x}

# The report with zero counts after less than a second.
run_report() {
  printf '\n\nElapsed Time                        0 Min  0 Sec'
  printf '\nNumber of file(s) copied            %s   ' "${1:-0}"
  printf '\nNumber of file(s) bypassed          %s   ' "${2:-0}"
  printf '\nNumber of subdirectories searched   %s   ' "${3:-0}"
}
