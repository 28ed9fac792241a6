#!/bin/sh
# A controller for a person at a terminal or a program on a pipe: reads one
# word a line (left, right, up, down, in, out, stop, light, dark, reset,
# quit) and feeds the words' options to one ptzctl session, whose hold stops
# each move HOLD seconds (default 1) after its last word: repeat a word to
# keep moving. When the input ends, when it says quit, or when this script
# dies, ptzctl stops whatever still moves. Exits with ptzctl's status.
# Usage: controller.sh [HOLD]
hold=${1:-1}
while IFS= read -r word; do
  case $word in
    left) echo "-p -1" ;;
    right) echo "-p 1" ;;
    up) echo "-t 1" ;;
    down) echo "-t -1" ;;
    in) echo "-z 1" ;;
    out) echo "-z -1" ;;
    stop) echo "-p 0 -t 0 -z 0" ;;
    light) echo "-l 1" ;;
    dark) echo "-l 0" ;;
    reset) echo "-r" ;;
    quit) break ;;
    "") ;;
    *) echo "controller.sh: no such word: $word" >&2 ;;
  esac
done | ptzctl --hold "$hold" -
