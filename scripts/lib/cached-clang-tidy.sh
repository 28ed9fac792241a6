#!/usr/bin/env bash
# Runs clang-tidy on each FILE with its command from BUILD's compilation
# database, unless the same inputs passed before. A pass is remembered under
# a key made of everything that can change clang-tidy's verdict: the source
# as clang preprocesses it (so every header it includes, the project's and
# the system's), the compile command, the file's place in the tree, the
# configuration and clang-tidy's version. Findings are never remembered, so
# a file with findings is checked, and shown, every time.
# Usage: cached-clang-tidy.sh BUILD FILE...   (from the project's root)
# Environment: PTZ_TIDY_CACHE, where passes are remembered (default
#   $XDG_CACHE_HOME/ptzctl/clang-tidy, or ~/.cache/ptzctl/clang-tidy).
set -eu -o pipefail
build=$1
shift
root=$PWD
cache=${PTZ_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ptzctl/clang-tidy}
mkdir -p "$cache"
database=$build/compile_commands.json
root_pattern=$(printf '%s' "$root" | sed 's/[][\.*^$#]/\\&/g')

# The same for every file: the tool and its configuration.
tool_key=$({
  clang-tidy --version
  find "$root" -name .clang-tidy -not -path "$root/build/*" -print0 | sort -z |
    xargs -0 cat
} | sha256sum)

status=0
for file in "$@"; do
  command=$(jq -r --arg file "$root/$file" \
    'first(.[] | select(.file == $file)) | .command // empty' "$database")
  [ -n "$command" ] || { echo "$file: not in $database" >&2; status=1; continue; }
  # The compile command's words, quoted by CMake for the shell that the
  # build runs it with, made into clang's preprocessor run: the same flags,
  # -E for -c, no object file.
  eval "words=($command)"
  case ${words[0]} in
    *++) preprocessor=(clang++) ;;
    *) preprocessor=(clang) ;;
  esac
  for ((i = 1; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      -o) i=$((i + 1)) ;;
      -c) preprocessor+=(-E) ;;
      *) preprocessor+=("${words[i]}") ;;
    esac
  done
  # Paths inside the checkout are written relative to it, so that another
  # clone of the same commit finds the same key.
  key=$({
    echo "$tool_key $file"
    printf '%s\n' "${words[@]:1}"
    (cd "$(dirname "$database")" && "${preprocessor[@]}" 2>/dev/null)
  } | sed "s#$root_pattern#.#g" | sha256sum | cut -d' ' -f1) || key=
  if [ -n "$key" ] && [ -e "$cache/$key" ]; then
    touch "$cache/$key"  # recently used, for a later clean-up
    continue
  fi
  # clang-tidy counts the warnings it suppressed in other people's headers.
  tidy_status=0
  output=$(clang-tidy -p "$build" --quiet "$file" 2>&1) || tidy_status=$?
  findings=$(printf '%s\n' "$output" |
    { grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; })
  if [ "$tidy_status" -eq 0 ] && [ -z "$findings" ]; then
    [ -z "$key" ] || touch "$cache/$key"
  else
    printf '%s\n' "${findings:-$file: clang-tidy failed with status $tidy_status}"
    status=1
  fi
done
exit "$status"
