#!/usr/bin/env bash
# Checks that includes between the folders of src/ point downward only:
#   uci -> datagen -> search -> eval, movegen, tablebase -> board -> platform
# (eval, movegen and tablebase may include each other). An include that must
# point upward is accepted when the comment just above its group of includes
# begins with "Upward on purpose" and says why.
# Three more rules hold inside that order: uci/ reaches the search only
# through its front door (search/control.h) and the records it fills for a
# search, the files of search/ include each other without a circle (x.cpp
# and x.h count as one), and board/ names nothing of the search threads'
# records.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    platform) echo 0 ;;
    board) echo 1 ;;
    eval | movegen | tablebase) echo 2 ;;
    search) echo 3 ;;
    datagen) echo 4 ;;
    uci) echo 5 ;;
    *) echo -1 ;;
  esac
}

bad=0
for file in src/*/*.cpp src/*/*.h; do
  dir=$(basename "$(dirname "$file")")
  own=$(rank "$dir")
  if [ "$own" -lt 0 ]; then
    echo "$file: folder $dir has no place in the include order" >&2
    bad=1
    continue
  fi
  # Prints "line<TAB>folder<TAB>excused" for every include of another folder;
  # excused is 1 when an "Upward on purpose" comment heads its block.
  while IFS=$'\t' read -r line target excused; do
    other=$(rank "$target")
    if [ "$other" -lt 0 ]; then
      echo "$file:$line: includes unknown folder $target" >&2
      bad=1
    elif [ "$other" -gt "$own" ] && [ "$excused" != 1 ]; then
      echo "$file:$line: $dir includes $target, which is above it" >&2
      bad=1
    fi
  done < <(awk '
    /^[[:space:]]*\/\// { if (!in_comment) why = 0; in_comment = 1
                          if ($0 ~ /Upward on purpose/) why = 1; next }
    /^#include "[a-z_]+\// {
      in_comment = 0
      split($2, p, "/"); sub(/^"/, "", p[1])
      printf "%d\t%s\t%d\n", NR, p[1], why; next }
    /^#include/ { in_comment = 0; next }
    { in_comment = 0; why = 0 }
  ' "$file" | awk -F'\t' -v d="$dir" '$2 != d')
done

search_door="control.h limits.h search_settings.h"
while IFS=: read -r file line header; do
  case " $search_door " in
    *" $header "*) ;;
    *)
      echo "$file:$line: uci/ includes search/$header; it may include only: $search_door" >&2
      bad=1
      ;;
  esac
done < <(awk 'match($0, /^#include "search\/[^"]+"/) {
                h = substr($0, RSTART + 17, RLENGTH - 18); print FILENAME ":" FNR ":" h }' \
  src/uci/*.cpp src/uci/*.h)

# One "includer included" pair per include between two files of search/;
# tsort fails on a circle and names the files in it.
if ! loop=$(awk 'match($0, /^#include "search\/[^"]+\.h"/) {
                   from = FILENAME; sub(/^.*\//, "", from); sub(/\.(cpp|h)$/, "", from)
                   to = substr($0, RSTART + 17, RLENGTH - 20)
                   if (from != to) print from, to }' src/search/*.cpp src/search/*.h |
             tsort 2>&1 >/dev/null); then
  names=$(printf '%s\n' "$loop" | sed -n 's/^tsort: //p' | grep -v 'contains a loop' | sort -u)
  echo "search/ includes in a circle, through:" $names >&2
  bad=1
fi

# board/ holds the position only: it names nothing of the search threads,
# their root moves, events, histories or evaluation caches.
thread_words='SearchThread|SearchPly|RootMoves?|Event|ThreadHandle|PawnEntry|MaterialEntry'
thread_words+='|NetStack|EvalCaches|MoveStats|HistoryStats|CounterMove[A-Za-z]*|PieceToHistory'
if grep -nwE "$thread_words" src/board/*.cpp src/board/*.h >&2; then
  echo "board/ names the search threads' records (the lines above)" >&2
  bad=1
fi

if [ "$bad" -ne 0 ]; then
  echo "include order broken" >&2
  exit 1
fi
echo "include order ok"
