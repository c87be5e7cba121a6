"""LibreOffice's ``soffice`` program: finding it, its version, its private profile, running it.

``soffice`` runs without a shell, in its own process group, under a time limit
and an address-space bound, with a home and profile of its own and, where the
system can give one, no network; on timeout or interrupt the whole group is
killed.
"""

from __future__ import annotations

import hashlib
import logging
import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path
from typing import Any

from pptstandin.deck.fonts import missing_office_families
from pptstandin.deck.workfolders import make_private_folder
from pptstandin.errors import RenderError
from pptstandin.settings import TIMEOUT_ENV

log = logging.getLogger("hollex.pptstandin")

#: Seconds the version check may take at most.
VERSION_TIMEOUT = 30.0
INSTALL_LINE = (
    "sudo apt-get install --no-install-recommends libreoffice-impress-nogui "
    "fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-wqy-microhei"
)


_PROFILE_XCU = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" \
xmlns:xs="http://www.w3.org/2001/XMLSchema" \
xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
{items}</oor:items>
"""
_VERSION_ITEM = """<item oor:path="/org.openoffice.Setup/Product">\
<prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>{version}</value></prop></item>
"""
# LibreOffice's replacement table. It replaces a font even where fontconfig would find a fallback
# for it ("Always"), so it lists only the fonts that are not installed.
_REPLACEMENT_ON = """<item oor:path="/org.openoffice.Office.Common/Font/Substitution">\
<prop oor:name="Replacement" oor:op="fuse"><value>true</value></prop></item>
"""
_REPLACEMENT_PAIR = """<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs">\
<node oor:name="{node}" oor:op="replace">\
<prop oor:name="Always" oor:op="fuse"><value>true</value></prop>\
<prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop>\
<prop oor:name="ReplaceFont" oor:op="fuse"><value>{office}</value></prop>\
<prop oor:name="SubstituteFont" oor:op="fuse"><value>{free}</value></prop>\
</node></item>
"""


# soffice path -> its version ("7.4.7.2"), or None when it did not say.
_version_cache: dict[str, str | None] = {}


_MACOS_SOFFICE = "/Applications/LibreOffice.app/Contents/MacOS/soffice"


def find_soffice() -> str | None:
    """Path of the ``soffice`` program on PATH (or in LibreOffice's macOS app), or None."""
    found = shutil.which("soffice")
    if not found and sys.platform == "darwin" and os.access(_MACOS_SOFFICE, os.X_OK):
        found = _MACOS_SOFFICE
    return found


def unavailable() -> str | None:
    """Why LibreOffice cannot draw here, or None when it can."""
    return None if find_soffice() else "LibreOffice (soffice) is not on PATH"


def _bounded(memory: int | None) -> Any:
    """A preexec function putting the child under an address-space bound of ``memory`` bytes."""
    if memory is None:
        return None

    def apply() -> None:
        import resource

        try:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        except (ValueError, OSError):
            pass  # a system that cannot bound it runs unbounded

    return apply


# The prefix that runs soffice without a network (None: not probed yet; [] unavailable).
_sandbox: list[str] | None = None
_SANDBOX = ["unshare", "--user", "--map-current-user", "--net", "--"]


def network_sandbox() -> list[str]:
    """The command prefix that gives soffice no network, where this system offers one; else [].

    A second layer under the links policy: even a link that slipped through
    would find no network. Probed once per process.
    """
    global _sandbox
    if _sandbox is None:
        _sandbox = []
        unshare = shutil.which("unshare") if sys.platform.startswith("linux") else None
        if unshare:
            try:
                code = subprocess.run(
                    [unshare, *_SANDBOX[1:], "true"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, timeout=10,
                ).returncode
            except (OSError, subprocess.SubprocessError):
                code = 1
            if code == 0:
                _sandbox = [unshare, *_SANDBOX[1:]]
        log.debug(f"soffice runs {'without a network' if _sandbox else 'with the network: no sandbox here'}")
    return _sandbox


def private_home(folder: Path) -> dict[str, str]:
    """Environment giving soffice a home of its own in ``folder`` (nothing is created in the user's).

    The user's own fonts stay visible: ``$XDG_DATA_HOME/fonts`` is read where
    it is, and ``~/.fonts`` is linked into the private home.
    """
    home = folder / "home"
    home.mkdir()
    env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"), "XDG_CACHE_HOME": str(home / ".cache")}
    real = os.environ.get("HOME", "")
    if real and os.path.isdir(real):
        env["XDG_DATA_HOME"] = os.environ.get("XDG_DATA_HOME") or os.path.join(real, ".local", "share")
        fonts = os.path.join(real, ".fonts")
        if os.path.isdir(fonts):
            (home / ".fonts").symlink_to(fonts)
    return env


def _group_members_exist(pgid: int) -> bool | None:
    """Whether any process is still in process group ``pgid`` (None when unknowable)."""
    try:
        entries = os.listdir("/proc")
    except OSError:
        return None
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stream:
                stat = stream.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2 :].split()
        if len(fields) > 2 and int(fields[2]) == pgid:
            return True
    return False


def _kill_group(pgid: int) -> None:
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _stop(proc: subprocess.Popen[bytes]) -> None:
    """Kill the process's whole group and reap it, without waiting on its output pipes."""
    _kill_group(proc.pid)
    for stream in (proc.stdout, proc.stderr):
        stream.close()
    proc.wait()


def run_in_own_group(
    args: list[str], timeout: float, env: dict[str, str] | None = None, cwd: str | None = None,
    memory: int | None = None,
) -> tuple[int, str, str]:
    """Run ``args`` (no shell) in a new session; kill its whole group on timeout or interrupt.

    ``memory``: an address-space bound in bytes for the process and its children.
    Returns (returncode, stdout, stderr) as text. Raises TimeoutError after ``timeout``
    seconds; no process of the group is left behind either way.
    """
    proc = subprocess.Popen(
        args,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=env,
        cwd=cwd,
        start_new_session=True,
        preexec_fn=_bounded(memory),
    )
    pgid = proc.pid
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        _stop(proc)
        raise TimeoutError(f"{Path(args[0]).name} did not finish within {timeout:g} s") from None
    except BaseException:
        _stop(proc)
        raise
    # A helper that closed its output streams may outlive the main process.
    if _group_members_exist(pgid) is not False:
        _kill_group(pgid)
    return (
        proc.returncode,
        out.decode("utf-8", "replace"),
        err.decode("utf-8", "replace"),
    )


def soffice_version(soffice: str, timeout: float = VERSION_TIMEOUT) -> str | None:
    """LibreOffice's version ("7.4.7.2"; measured once per process), or None when it does not say.

    Raises RenderError when ``soffice --version`` takes longer than ``timeout``
    seconds: a program that cannot say its version will not convert a deck either.
    """
    if soffice not in _version_cache:
        version = None
        # Even asking its version, soffice would make itself at home: give it a home of its own.
        folder = make_private_folder()
        try:
            env = dict(os.environ, TMPDIR=str(folder), TMP=str(folder), TEMP=str(folder))
            env.update(private_home(folder))
            _, out, _ = run_in_own_group([soffice, "--version"], timeout, env=env, cwd=str(folder))
            match = re.search(r"\d+(?:\.\d+)+", out)
            if match:
                version = match.group(0)
        except TimeoutError:  # (before OSError, of which it is a kind)
            raise RenderError(
                f"LibreOffice did not answer 'soffice --version' within {timeout:g} s "
                f"(set {TIMEOUT_ENV} to allow longer)"
            ) from None
        except OSError:
            pass  # the conversion then says what is wrong with the program
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        _version_cache[soffice] = version
    return _version_cache[soffice]


def _profile_settings(version: str | None) -> str:
    """The profile's settings: the version (sparing LibreOffice its first-start checks) when
    known, and the same stand-ins for missing office fonts as the built-in renderer draws with."""
    items = []
    major_minor = re.match(r"\d+\.\d+", version or "")
    if major_minor:
        items.append(_VERSION_ITEM.format(version=major_minor.group(0)))
    items.append(_REPLACEMENT_ON)
    for number, (office, free) in enumerate(missing_office_families().items()):
        items.append(_REPLACEMENT_PAIR.format(node=f"_{number}", office=office, free=free))
    return _PROFILE_XCU.format(items="".join(items))


def seed_profile(profile: Path, version: str | None) -> None:
    """A fresh profile holding our settings."""
    user = profile / "user"
    user.mkdir(parents=True)
    (user / "registrymodifications.xcu").write_text(_profile_settings(version), encoding="utf-8")


def pipe_socket(profile_url: str) -> Path:
    """The socket that LibreOffice creates for a profile (removed here after a kill)."""
    digest = hashlib.md5(profile_url.encode("utf-16-le")).hexdigest()
    return Path("/tmp") / f"OSL_PIPE_{os.getuid()}_SingleOfficeIPC_{digest}"


def last_line(text: str) -> str:
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    # LibreOffice prints this on every start without Java; it explains nothing.
    lines = [line for line in lines if "javaldx" not in line]
    return lines[-1] if lines else ""


def out_of_memory(err: str) -> bool:
    """Whether LibreOffice said that an allocation failed."""
    return "bad_alloc" in err or "out of memory" in err.lower() or "Cannot allocate memory" in err


def crash_signal(code: int) -> signal.Signals | None:
    """The signal that ended LibreOffice: as -N for soffice itself, or as
    128 + N from its launcher. An allocation that fails where nothing checks
    it ends this way too, but so does any other crash."""
    for number in (-code, code - 128):
        if number in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS):
            return signal.Signals(number)
    return None
