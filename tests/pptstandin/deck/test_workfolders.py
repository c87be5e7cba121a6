"""The LibreOffice renderer's private folders: the user's alone, and removed once their run is gone."""
from __future__ import annotations

import os
import subprocess
import sys

from pptstandin.deck import workfolders


def test_a_private_folder_is_the_users_alone_and_names_its_process(tmp_path, monkeypatch):
    monkeypatch.setattr("tempfile.tempdir", str(tmp_path))
    previous = os.umask(0)
    try:
        folder = workfolders.make_private_folder()
    finally:
        os.umask(previous)
    assert os.stat(folder).st_mode & 0o777 == 0o700
    assert folder.name.startswith(f"zandrel-lo-{os.getpid()}-{workfolders.start_time(os.getpid())}-")
    assert workfolders.remove_stale_folders(tmp_path) == []  # its process is this one: it stays
    assert folder.is_dir()


def test_only_this_users_folders_of_ended_processes_are_removed(tmp_path):
    ended = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True)
    gone = int(ended.stdout)
    me = os.getpid()
    stale = tmp_path / f"zandrel-lo-{gone}-1-abc"
    reused = tmp_path / f"zandrel-lo-{me}-{workfolders.start_time(me) + 1}-abc"  # this number, another start
    live = tmp_path / f"zandrel-lo-{me}-{workfolders.start_time(me)}-abc"
    unnamed = tmp_path / "zandrel-lo-abc"  # no process named: never touched
    for folder in (stale, reused, live, unnamed):
        folder.mkdir()
        (folder / "deck.pptx").write_bytes(b"the user's deck")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (tmp_path / f"zandrel-lo-{gone}-2-link").symlink_to(elsewhere)

    removed = workfolders.remove_stale_folders(tmp_path)

    assert sorted(removed) == sorted([stale, reused])
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [live.name, unnamed.name, "elsewhere", f"zandrel-lo-{gone}-2-link"])
    assert elsewhere.is_dir()

