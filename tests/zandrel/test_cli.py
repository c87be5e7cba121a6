"""The `zandrel` front end, run as users run it: the installed console script
and `python -m zandrel`, in real subprocesses."""
from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from zandrel.cli import expand_bare_config

from tests.helpers.doubles import err_lines
from tests.helpers.doubles import run_zandrel as run

NO_CONFIG = "Error: Please provide a YAML file path using --config or choose one from the list."
PICK_LINE = "--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---"
NOTHING_CHOSEN = "❌ Error: 未選取任何有效簡報檔案，結束執行。"
DEBUG_LINE = re.compile(r"^\d\d:\d\d:\d\d (INFO|WARNING|ERROR|DEBUG) \S+: ")


def run_code(cwd, code):
    """`python -c CODE` in cwd: the front end reached through code that first replaces a function."""
    env = {k: v for k, v in os.environ.items() if k != "PYCLI_DEBUG"}
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True,
                          encoding="utf-8", stdin=subprocess.DEVNULL, env=env, timeout=60)


@pytest.mark.parametrize(
    "args, expected",
    [
        ([], []),
        (["-c"], ["-c", ""]),
        (["--config"], ["--config", ""]),
        (["to-img", "-c"], ["to-img", "-c", ""]),
        (["-c", "--debug"], ["-c", "", "--debug"]),
        (["-c", "x.yaml", "--debug"], ["-c", "x.yaml", "--debug"]),
        (["-c", "-"], ["-c", "-"]),
        (["-c", ""], ["-c", ""]),
        (["--config=x.yaml"], ["--config=x.yaml"]),
        (["-c", "--", "-c"], ["-c", "", "--", "-c"]),
        (["--", "-c"], ["--", "-c"]),
        (["--debug", "-c", "-c"], ["--debug", "-c", "", "-c", ""]),
    ],
)
def test_expand_bare_config(args, expected):
    original = list(args)
    assert expand_bare_config(args) == expected
    assert args == original  # the caller's list is left alone


def test_top_level_help_lists_to_img(tmp_path):
    proc = run(tmp_path, "--help")
    assert proc.returncode == 0
    assert re.search(r"^\s+to-img\s+Convert PPTX slides", proc.stdout, re.M)


def test_to_img_help_shows_epilog_unwrapped(tmp_path):
    for proc in (run(tmp_path, "to-img", "--help"), run(tmp_path, "to-img", "--help", module=True)):
        assert proc.returncode == 0, proc.stderr
        out = proc.stdout
        assert "Convert PPTX slides containing target keyword into cropped GIF/images." in out
        for option in ("-c, --config", "--generate-config", "--debug"):
            assert option in out
        # The examples keep their own line breaks and indentation.
        for line in [
            "Examples:",
            "  1. Generate config template:",
            "     zandrel to-img --generate-config",
            "  3. Interactive config selection (when -c is provided without arguments):",
            "     zandrel to-img -c",
            "     zandrel to-img",
        ]:
            assert "  " + line in out.splitlines(), line


def test_bare_c_with_no_config_file_says_how_to_make_one(tmp_path):
    proc = run(tmp_path, "to-img", "-c")
    assert proc.returncode == 1
    assert err_lines(proc) == [
        "Error: -c without a file chooses among the configuration files here (config*.yaml, config*.yml), and "
        "there are none; make one with `zandrel to-img --generate-config`, name one with -c FILE, or leave out "
        "-c for the built-in settings"
    ]
    assert proc.stdout == ""
    assert list(tmp_path.iterdir()) == []


def test_bare_c_with_one_config_file_runs(tmp_path):
    (tmp_path / "config_x.yaml").write_text("config:\n  padding: 0\n", encoding="utf-8")
    proc = run(tmp_path, "to-img", "-c")
    assert proc.returncode == 1
    lines = err_lines(proc)
    assert "💬 偵測到僅有單一設定檔，已自動選用：./config_x.yaml" in lines
    assert lines[-1] == NOTHING_CHOSEN
    assert PICK_LINE not in proc.stdout


@pytest.mark.parametrize("module", [False, True], ids=["script", "python-m"])
def test_bare_c_with_two_config_files(tmp_path, module):
    (tmp_path / "config_a.yaml").write_text("config: {}\n", encoding="utf-8")
    (tmp_path / "config_b.yml").write_text("config: [broken\n", encoding="utf-8")
    chosen = run(tmp_path, "to-img", "-c", stdin="1\n", module=module)
    assert chosen.returncode == 1
    assert chosen.stdout.startswith("\n" + PICK_LINE + "\n")
    assert "config_b.yml" in chosen.stdout
    assert err_lines(chosen)[-1] == NOTHING_CHOSEN

    cancelled = run(tmp_path, "to-img", "-c", stdin="\n", module=module)
    assert cancelled.returncode == 1
    assert err_lines(cancelled) == [NO_CONFIG]

    closed = run(tmp_path, "to-img", "-c", module=module)  # no input at all
    assert closed.returncode == 1
    assert err_lines(closed) == [NO_CONFIG]


def test_bare_c_followed_by_debug(tmp_path):
    (tmp_path / "config_x.yaml").write_text("config: {}\n", encoding="utf-8")
    proc = run(tmp_path, "to-img", "-c", "--debug")
    assert proc.returncode == 1
    lines = err_lines(proc)
    assert lines[-1] == NOTHING_CHOSEN
    assert any(DEBUG_LINE.match(l) and l.endswith("已自動選用：./config_x.yaml") for l in lines)


def test_debug_from_environment(tmp_path):
    proc = run(tmp_path, "to-img", PYCLI_DEBUG="1")
    assert proc.returncode == 1
    lines = err_lines(proc)
    assert lines[-1] == NOTHING_CHOSEN
    debug_lines = [l for l in lines if DEBUG_LINE.match(l)]
    assert any("Starting ToImg process" in l for l in debug_lines)

    plain = run(tmp_path, "to-img", PYCLI_DEBUG="true")
    assert not any(DEBUG_LINE.match(l) for l in err_lines(plain))
    assert "✅ 🚀 Starting ToImg process. Please select a PowerPoint file." in err_lines(plain)


def test_broken_yaml_is_one_error_line(tmp_path):
    (tmp_path / "config.yaml").write_text("config: [unclosed\n", encoding="utf-8")
    proc = run(tmp_path, "to-img", "-c", "config.yaml")
    assert proc.returncode == 1
    lines = err_lines(proc)
    assert len(lines) == 1 and lines[0].startswith("Error: ") and "config.yaml" in lines[0]
    assert "Traceback" not in proc.stderr
    assert proc.stdout == ""

    debug = run(tmp_path, "to-img", "-c", "config.yaml", "--debug")
    assert debug.returncode == 1
    assert "Traceback (most recent call last):" in debug.stderr
    assert err_lines(debug)[-1] == lines[0]


@pytest.mark.parametrize(
    "args, code, channel, text",
    [
        (["to-img", "-c", "missing.yaml"], 1, "stderr", "Error: Config file 'missing.yaml' does not exist.\n"),
        (["to-img", "--generate-config"], 0, "stdout",
         "✅ Success! Template file created at: config_to_img_template.yaml\n"),
        (["to-img", "--bogus"], 2, "stderr", None),
        (["no-such-command"], 2, "stderr", None),
    ],
)
def test_exit_codes(tmp_path, args, code, channel, text):
    proc = run(tmp_path, *args)
    assert proc.returncode == code, proc.stderr
    if text is not None:
        assert getattr(proc, channel) == text
    else:
        assert "Usage:" in proc.stderr and "Error:" in proc.stderr


def test_template_is_not_overwritten(tmp_path):
    mine = tmp_path / "config_to_img_template.yaml"
    mine.write_text("config:\n  padding: 7\n", encoding="utf-8")
    proc = run(tmp_path, "to-img", "--generate-config")
    assert proc.returncode == 0
    assert mine.read_text(encoding="utf-8") == "config:\n  padding: 7\n"
    written = proc.stdout.removeprefix("✅ Success! Template file created at: ").strip()
    assert written != "config_to_img_template.yaml"
    assert (tmp_path / written).read_text(encoding="utf-8").startswith("config:")


def test_interrupt_is_one_line(tmp_path):
    """An interrupt at the prompt ends with "Aborted!" and status 1, no traceback."""
    (tmp_path / "config_a.yaml").write_text("config: {}\n", encoding="utf-8")
    (tmp_path / "config_b.yaml").write_text("config: {}\n", encoding="utf-8")
    code = (
        "import sys, zandrel.cli as c\n"
        "import hollex.fileIO as f\n"
        "def ask(*a, **k): raise KeyboardInterrupt\n"
        "f.interactive_select_files = ask\n"
        "c.main(['to-img', '-c'])\n"
    )
    proc = run_code(tmp_path, code)
    assert proc.returncode == 1
    # click ends the prompt's line first, then the front end's one line.
    assert [l for l in err_lines(proc) if l] == ["Aborted!"]
    assert "Traceback" not in proc.stderr


def test_C_runs_as_if_started_in_the_folder(tmp_path):
    deck_folder = tmp_path / "decks" / "talk"
    deck_folder.mkdir(parents=True)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()

    proc = run(elsewhere, "-C", os.path.join("..", "decks", "talk"), "to-img", "--generate-config")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "✅ Success! Template file created at: config_to_img_template.yaml\n"
    assert (deck_folder / "config_to_img_template.yaml").is_file()
    assert list(elsewhere.iterdir()) == []

    (deck_folder / "config_to_img_template.yaml").rename(deck_folder / "config_x.yaml")
    proc = run(elsewhere, "-C", str(deck_folder), "to-img", "-c")  # the choice looks in DIR, too
    assert "💬 偵測到僅有單一設定檔，已自動選用：./config_x.yaml" in err_lines(proc)


@pytest.mark.parametrize("make", ["missing", "file"])
def test_C_with_no_such_folder_is_a_usage_error(tmp_path, make):
    if make == "file":
        (tmp_path / "here").write_text("x", encoding="utf-8")
    proc = run(tmp_path, "-C", "here", "to-img")
    assert proc.returncode == 2
    assert err_lines(proc)[-1].startswith("Error: Invalid value for '-C': Directory 'here' ")
    assert "Traceback" not in proc.stderr


def test_failure_without_a_message_names_its_type(tmp_path):
    code = (
        "import hollex.fileIO as f, zandrel.cli as c\n"
        "def load(path): raise MemoryError()\n"
        "f.load_yaml_config = load\n"
        "c.main(['to-img', '-c', 'config.yaml'])\n"
    )
    (tmp_path / "config.yaml").write_text("config: {}\n", encoding="utf-8")
    proc = run_code(tmp_path, code)
    assert proc.returncode == 1
    assert err_lines(proc) == ["Error: MemoryError"]


def test_in_process_use_leaves_signal_handlers_and_folder_as_they_were(tmp_path, monkeypatch):
    import signal

    from zandrel.cli import cli

    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    handlers = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM)}
    with pytest.raises(SystemExit) as info:  # the command ends the template path with sys.exit(0)
        cli.main(["-C", "sub", "to-img", "--generate-config"], standalone_mode=False)
    assert info.value.code == 0
    assert (tmp_path / "sub" / "config_to_img_template.yaml").is_file()
    assert Path.cwd() == tmp_path
    assert {s: signal.getsignal(s) for s in handlers} == handlers


@pytest.mark.parametrize("merged", [True, False], ids=["2>&1 | head -1", "| head -1"])
def test_a_closed_output_pipe_ends_the_run_quietly(tmp_path, merged):
    """The reader of the output goes away after one line: the run ends at the
    next line it writes, with status 141, nothing more said and nothing left behind."""
    from tests.helpers.decks import coloured_deck

    coloured_deck(tmp_path / "deck.pptx", [(200, 30, 30)] * 4)
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_DECK")}
    env.update(ZANDREL_RENDERER="builtin", PYTHONIOENCODING="utf-8")
    errors = tmp_path / "stderr.txt"
    with open(errors, "wb") as err_file:
        proc = subprocess.Popen([sys.executable, "-m", "zandrel", "to-img"], cwd=tmp_path, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT if merged else err_file)
        if merged:
            assert proc.stdout.readline().decode().startswith("✅ 🚀 Starting ToImg process.")
        proc.stdout.close()  # as `head -1` does once it has its line
        assert proc.wait(timeout=120) == 141
    said = errors.read_text(encoding="utf-8")
    assert "Traceback" not in said and "Exception" not in said and "Error" not in said
    if merged:  # ended at one of the next lines, long before four slides are drawn at 4800 px
        assert not list(tmp_path.glob("img/*.gif")) and not (tmp_path / "img_previous.md").exists()
    else:  # only the closing "✅ Done" goes to standard output: the run itself is whole
        assert said.splitlines()[-1].startswith("🎉 ToImg executed successfully.")
    assert not list(tmp_path.glob("temp_full_slide_*.png"))
