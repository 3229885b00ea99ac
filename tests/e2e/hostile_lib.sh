# hostile_lib.sh - what every hostile case checks afterwards: sources unchanged, no
# temporary file, only complete files in the destination. Plain bash over find and md5sum,
# usable from e2e and tty tests alike (no harness state needed).

# hl_sums DIR...: the digest and name of every file below the folders, sorted (md5sum
# escapes the odd bytes of a name, the same way every time); the same text before and after
# means the sources are byte for byte as they were.
hl_sums() {
  local dir
  for dir in "$@"; do
    (cd "$dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
  done
}

# hl_temps DIR: the copy's temporary files left anywhere below DIR, one per line.
hl_temps() { find "$1" -name '.treehaul-*' 2>/dev/null; }

# hl_incomplete DEST SRC: the files of DEST (flat) whose content is not that of a file (or
# a link to one) of the same name anywhere below SRC; empty when the destination holds only
# complete copies.
hl_incomplete() {
  local dest=$1 src=$2 f name glob found s
  for f in "$dest"/* "$dest"/.[!.]*; do
    [ -f "$f" ] || continue
    name=${f##*/}
    glob=${name//\\/\\\\}; glob=${glob//\*/\\*}; glob=${glob//\?/\\?}; glob=${glob//\[/\\[}
    found=no
    while IFS= read -r -d '' s; do
      cmp -s "$f" "$s" && { found=yes; break; }
    done < <(find "$src" -xtype f -name "$glob" -print0 2>/dev/null)
    [ "$found" = yes ] || printf '%s\n' "$name"
  done
}

# hl_writing DIR PID...: true when one of the processes holds a copy open that it is
# writing into DIR: unnamed (the kernel shows it as "DIR/#INODE (deleted)") or named
# .treehaul-*. DIR as realpath gives it.
hl_writing() {
  local dir=$1 p
  shift
  for p in "$@"; do
    [ -n "$(find "/proc/$p/fd" -mindepth 1 \( -lname "$dir/#*" -o -lname "$dir/.treehaul-*" \) \
      -print -quit 2>/dev/null)" ] && return 0
  done
  return 1
}

# hl_facts FILE: what a write to FILE or a change of its modes would move: its size, mode,
# modification time and change time (any write moves the change time, and no program can
# set it back). For a file too big to digest after every case.
hl_facts() { stat -c '%s %a %y %z' "$1"; }

# hl_ended PID: waits (10 s at most) until the process PID has ended (gone, or a zombie
# not yet waited for); fails when it is still there.
hl_ended() {
  local state i
  for ((i = 0; i < 1000; i++)); do
    read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
    [ "$state" = Z ] && return 0
    sleep 0.01
  done
  return 1
}

# hl_stopped PID: waits until PID is stopped (a SIGSTOP takes effect only when the process
# leaves the system call it is in); fails when it ends first.
hl_stopped() {
  local state
  while read -r _ _ state _ 2>/dev/null <"/proc/$1/stat"; do
    case $state in T) return 0 ;; Z | X) return 1 ;; esac
  done
  return 1
}

# hl_moving PID: true when a file PID holds open is part way read or written (a cheap first
# look, builtins only, so that a short copy is not missed).
hl_moving() {
  local f key value
  for f in /proc/"$1"/fdinfo/*; do
    { read -r key value && [ "$key" = pos: ] && [ "$value" != 0 ] && return 0; } <"$f" 2>/dev/null
  done
  return 1
}

# hl_hold_copy DIR PID [POLLS]: waits until the interpreter PID, or one PID started, writes a
# copy into DIR, stops it (SIGSTOP) while the copy is still under way and sets HL_HELD to
# its pid (continue it with kill -CONT). Fails, HL_HELD empty, when PID ends first or after
# POLLS looks (for a program that goes on to wait for a key once the copy is over).
hl_hold_copy() {
  local dir p polls=${3:-0} comm self='' kids
  dir=$(realpath "$1")
  HL_HELD=''
  while kill -0 "$2" 2>/dev/null; do
    [ "$polls" -gt 0 ] && { polls=$((polls - 1)); [ "$polls" -eq 0 ] && return 1; }
    # PID may still be the shell or env that is about to exec the interpreter.
    [ -z "$self" ] && read -r comm <"/proc/$2/comm" 2>/dev/null && [[ $comm == treehaul-comm* ]] && self=$2
    kids=''
    read -r kids <"/proc/$2/task/$2/children" 2>/dev/null
    for p in $self $kids; do
      hl_moving "$p" || continue
      kill -STOP "$p" 2>/dev/null || continue
      hl_stopped "$p" || continue
      if hl_writing "$dir" "$p"; then HL_HELD=$p; return 0; fi
      kill -CONT "$p"  # not the copy yet, or the copy ended meanwhile
    done
  done
  return 1
}
