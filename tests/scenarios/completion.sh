#!/usr/bin/env bash
# The bash completions complete what the programs accept.
# Usage: completion.sh COMPLETION-DIR
set -u
dir=$1
compopt() { :; }  # only valid while bash completes for real
# shellcheck source=/dev/null
. "$dir/ptzctl"
# shellcheck source=/dev/null
. "$dir/ptzsim"
failed=0

expect() {  # expect FUNCTION "EXPECTED REPLIES" WORD...
  local function=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  if [ "${COMPREPLY[*]}" != "$expected" ]; then
    echo "FAIL: $* -> '${COMPREPLY[*]}', expected '$expected'"
    failed=1
  fi
}

expect _ptzctl "-p -t -z -l -r -w -W -v --hold --json --keys - -h --help --version" ptzctl ""
expect _ptzctl "--hold --json --keys --help --version" ptzctl --
expect _ptzctl "-1 0 1" ptzctl -p ""
expect _ptzctl "0 1" ptzctl -r -l ""
expect _ptzctl "" ptzctl -w ""
expect _ptzctl "" ptzctl -W ""
expect _ptzctl "" ptzctl --hold ""
expect _ptzsim "--listen --log --json --fail --unimplemented --no-reply --delay --shared-network --help --version --" ptzsim ""
expect _ptzsim "zmcTilt" ptzsim --no-reply zmcT
expect _ptzsim "zmcZoom=" ptzsim --fail zmcZ
expect _ptzsim "zmcPan zmcTilt zmcZoom zmcFocus zmcLight zmcReset" ptzsim --unimplemented = ""
expect _ptzsim "zmcLight=" ptzsim --delay = zmcL
expect _ptzsim "localhost:48057 localhost:0" ptzsim --listen local
expect _ptzsim "mknod" ptzsim --json -- mkno
expect _ptzsim "$(dirname "$dir")/completion" ptzsim --log "$(dirname "$dir")/compl"
expect _ptzsim "$dir/ptzctl" ptzsim -- sh "$dir/ptzc"
[ "$failed" -eq 0 ] && echo "completion: all passed"
exit "$failed"
