"""Files written whole: a text staged under a fresh temporary name beside
its final one, flushed to disk, then moved or linked into place by the
caller."""

import os
import tempfile


def stage(directory, lines):
    """Writes a file's text under a fresh temporary name in `directory`,
    flushed to disk; returns that name."""
    text = "\n".join(lines).rstrip("\n") + "\n"
    fd, tmp = tempfile.mkstemp(prefix=".velmorant-", suffix=".tmp", dir=directory)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(tmp, 0o644)
    except BaseException:
        remove(tmp)
        raise
    return tmp


def remove(path):
    """Removes path; a path already gone is no error."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
