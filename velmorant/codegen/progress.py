"""Progress reporting: one compact JSON object per line on standard output
for the code-generation host (--json-progress), plain lines on standard error
otherwise."""

import json
import sys


class Reporter:
    def __init__(self, json_lines, stream=None):
        self.json = json_lines
        self.stream = stream
        self.phase_name = "start"

    def _out(self):
        if self.stream is not None:
            return self.stream
        return sys.stdout if self.json else sys.stderr

    def _emit(self, obj, plain):
        out = self._out()
        if self.json:
            text = json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n"
        else:
            text = plain + "\n"
        try:
            out.write(text)
        except UnicodeEncodeError:
            # A stream that cannot take every character (file names are
            # bytes): escaped, as JSON or as backslash sequences.
            out.write(json.dumps(obj, separators=(",", ":")) + "\n" if self.json else
                      text.encode("ascii", "backslashreplace").decode("ascii"))
        out.flush()

    def phase(self, phase, message, pct):
        self.phase_name = phase
        self._emit({"event": "phase", "message": message, "phase": phase, "pct": round(pct, 3)},
                   f"velmorant: {message}")

    def log(self, message):
        self._emit({"event": "log", "message": message, "phase": self.phase_name},
                   f"velmorant: {message}")

    def summary(self, message, lines, **members):
        """One report that sums up a run: the message, and the members with
        the details as JSON, or the message and then `lines` as plain text."""
        obj = {"event": "log", "message": message, "phase": self.phase_name, "summary": members}
        self._emit(obj, "\n".join([f"velmorant: {message}"] + [f"velmorant: {line}" for line in lines]))

    def error(self, message):
        self._emit({"event": "error", "message": message, "phase": self.phase_name},
                   f"velmorant: error: {message}")

    def result(self, message, **members):
        obj = {"event": "result", "message": message, "phase": self.phase_name}
        obj.update(members)
        self._emit(obj, f"velmorant: {message}")
