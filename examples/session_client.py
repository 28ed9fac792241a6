#!/usr/bin/env python3
"""Drives one ptzctl session from a program, a line at a time.

Each line sent gets its answer before the next goes out: its calls' JSON
objects, then {"line": N, "status": S, ...} (0: its calls succeeded, 2: one
failed, 1: rejected, with "error"). The stops that ptzctl sends of its own
accord ("reason": "hold", "retry", "end_of_input", "signal") may come
between, whenever they fall due; they are kept apart. Standard library only.

Run as a program, it sends each LINE and prints how each was answered:
  session_client.py [--hold SECONDS] LINE...
"""
import json
import subprocess
import sys
import time


class PtzSession:
    """One `ptzctl --json [OPTION]... -` and the answers to its lines."""

    def __init__(self, *options, ptzctl="ptzctl"):
        # --hold stops what a line moved when no line renews it, so that a
        # program that hangs or dies leaves nothing moving for long.
        self._ptz = subprocess.Popen([ptzctl, "--json", *options, "-"],
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self._lines_sent = 0
        self.own_stops = []  # the stops ptzctl sent of its own accord

    def send(self, line):
        """Sends one line and returns (answer, calls), or (None, []) for a
        blank line or a comment, which get no answer."""
        self._ptz.stdin.write(line + "\n")
        self._ptz.stdin.flush()
        self._lines_sent += 1  # ptzctl counts every line, blank ones too
        if line.strip(" \t").startswith("#") or not line.strip(" \t"):
            return None, []
        calls = []
        while True:
            reply = self._next()
            if "reason" in reply:
                self.own_stops.append(reply)
            elif "status" in reply and reply["line"] == self._lines_sent:
                return reply, calls
            else:
                calls.append(reply)

    def next_own_stop(self):
        """Waits for the next stop that ptzctl sends of its own accord, such
        as the one a hold sends when it runs out."""
        while not self.own_stops:
            reply = self._next()
            if "reason" in reply:
                self.own_stops.append(reply)
        return self.own_stops.pop(0)

    def close(self):
        """Ends the input (under --hold, what still moves is stopped) and
        returns ptzctl's exit status and the axes it may have left moving."""
        self._ptz.stdin.close()
        maybe_moving = None
        for text in self._ptz.stdout:
            reply = json.loads(text)
            if "reason" in reply:
                self.own_stops.append(reply)
            elif "maybe_moving" in reply:
                maybe_moving = reply["maybe_moving"]
        return self._ptz.wait(), maybe_moving

    def _next(self):
        text = self._ptz.stdout.readline()
        if not text:
            raise EOFError("ptzctl ended: exit status %s" % self._ptz.wait())
        return json.loads(text)


def main(arguments):
    options = []
    if arguments[:1] == ["--hold"] and len(arguments) >= 2:
        options, arguments = arguments[:2], arguments[2:]
    session = PtzSession(*options)
    for line in arguments:
        sent = time.monotonic()
        answer, calls = session.send(line)
        if answer is None:
            continue
        took = time.monotonic() - sent
        what = answer.get("error") or " ".join(
            "%s %s%s" % (call["method"], call.get("direction", call["value"]),
                         "" if call["code"] == 0 else " (code %d)" % call["code"])
            for call in calls)
        print("line %d: status %d in %.3f s%s" %
              (answer["line"], answer["status"], took,
               ": " + what if what else ""))
    status, maybe_moving = session.close()
    for stop in session.own_stops:
        print("stopped by ptzctl: %s (%s)" % (stop["method"], stop["reason"]))
    print("exit status %d, maybe moving: %s" %
          (status, ", ".join(maybe_moving) if maybe_moving else "none"))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
