"""The private temporary folders of the LibreOffice renderer, and those a killed run left behind.

Each opened deck gets a folder ``zandrel-lo-PID-START-xxxxxxxx`` in the
temporary folder, readable by its user only (0700): it holds a copy of the
user's deck. PID and START (the process's start time, from ``/proc``) name the
process that owns it. A run ended outright (``kill -9``, a crash) cannot remove
its folder, so every new run removes the folders whose process is gone, after
ending whatever LibreOffice process still works in them.
"""

from __future__ import annotations

import logging
import os
import re
import shutil
import signal
import stat
import tempfile
from pathlib import Path

log = logging.getLogger("hollex.pptstandin")

PREFIX = "zandrel-lo-"
_NAME = re.compile(rf"^{re.escape(PREFIX)}(\d+)-(\d+)-")


def start_time(pid: int) -> int:
    """When process ``pid`` started (clock ticks since boot, from /proc), or 0 when unknown."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stream:
            fields = stream.read().rsplit(b")", 1)[1].split()
        return int(fields[19])
    except (OSError, IndexError, ValueError):
        return 0


def make_private_folder() -> Path:
    """A new folder of this process's own (mode 0700) in the temporary folder."""
    pid = os.getpid()
    return Path(tempfile.mkdtemp(prefix=f"{PREFIX}{pid}-{start_time(pid)}-"))


def _owner_gone(pid: int, started: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return True  # another user's process has that number now: the folder's owner (this user's) is gone
    except OSError:
        return False
    # The number may have been given to a new process since.
    now = start_time(pid)
    return bool(started and now and now != started)


def _end_processes_in(folder: Path) -> None:
    """Kill this user's processes whose command line names ``folder`` (a LibreOffice left working
    there), with the process groups they lead."""
    marker = os.fsencode(str(folder))
    try:
        entries = os.listdir("/proc")
    except OSError:
        return
    for entry in entries:
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as stream:
                cmdline = stream.read()
        except OSError:
            continue
        if marker in cmdline:
            pid = int(entry)
            try:
                # soffice was started as the leader of a group of its own: the group goes with it.
                if os.getpgid(pid) == pid:
                    os.killpg(pid, signal.SIGKILL)
                else:
                    os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def remove_stale_folders(root: str | os.PathLike | None = None) -> list[Path]:
    """Remove this user's private folders in ``root`` (the temporary folder) whose process is gone.

    Returns the folders removed. Folders of other users, links, and names not
    of this form are left alone; nothing here ever raises.
    """
    removed: list[Path] = []
    base = Path(root if root is not None else tempfile.gettempdir())
    try:
        entries = list(os.scandir(base))
    except OSError:
        return removed
    for entry in entries:
        match = _NAME.match(entry.name)
        if not match:
            continue
        try:
            info = entry.stat(follow_symlinks=False)
        except OSError:
            continue
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
            continue
        if not _owner_gone(int(match.group(1)), int(match.group(2))):
            continue
        folder = Path(entry.path)
        _end_processes_in(folder)
        shutil.rmtree(folder, ignore_errors=True)
        if not folder.exists():
            removed.append(folder)
            log.debug(f"Removed '{folder}', left behind by a run that ended outright")
    return removed


__all__ = ["PREFIX", "make_private_folder", "remove_stale_folders", "start_time"]
