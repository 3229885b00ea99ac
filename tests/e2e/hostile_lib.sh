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
