"""Tests of the shared utility package: logging set-up, file choice, YAML, file writing."""

from __future__ import annotations

import io
import logging
import os
import re
import subprocess
import sys
from pathlib import Path

import click
import pytest
from click.testing import CliRunner

import hollex
from hollex import app_logging, fileIO
from hollex.fileIO import ConfigError

HOLLEX_PARENT = str(Path(hollex.__file__).resolve().parent.parent)


@pytest.fixture(autouse=True)
def _clean_hollex_logging():
    """Undo any logging set-up a test made, so tests do not see each other's handlers."""
    package_logger = logging.getLogger(app_logging.APP_LOGGER_NAME)
    saved_handlers = list(package_logger.handlers)
    saved_level = package_logger.level
    yield
    for handler in list(package_logger.handlers):
        if handler not in saved_handlers:
            package_logger.removeHandler(handler)
            handler.close()
    package_logger.setLevel(saved_level)


def touch(directory: Path, *names: str) -> None:
    for name in names:
        target = directory / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text("x", encoding="utf-8")


class NoReadStdin(io.StringIO):
    def readline(self, *args):  # pragma: no cover - reaching it is the failure
        raise AssertionError("standard input must not be read")


# --------------------------------------------------------------------------
# find_files_with_extensions
# --------------------------------------------------------------------------

def test_find_sorts_matches_and_excludes_locks_and_directories(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "b.pptx", "A.PPTX", "c.Pptx", "~$b.pptx", "notes.txt", "pptx", "deck.pptx.bak")
    (tmp_path / "folder.pptx").mkdir()
    touch(tmp_path / "sub", "deep.pptx")

    paths, names = fileIO.find_files_with_extensions("./", [".pptx"], recursive=False)

    assert names == ["A.PPTX", "b.pptx", "c.Pptx"]
    assert paths == [os.path.join("./", n) for n in names]
    assert all(Path(p).is_file() for p in paths)  # usable from the working directory


def test_find_prefix_is_case_insensitive_and_matches_file_name_only(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "config_b.yml", "Config_a.yaml", "my_config.yaml", "config.json", "~$config.yaml")

    paths, names = fileIO.find_files_with_extensions(
        "./", extensions=[".yaml", ".yml"], recursive=False, prefix="config"
    )

    assert names == ["Config_a.yaml", "config_b.yml"]
    assert paths == ["./Config_a.yaml", "./config_b.yml"]


def test_find_recursive_walks_subdirectories(tmp_path):
    touch(tmp_path, "top.yaml", "x/inner.yaml", "x/y/deeper.YML", "x/~$lock.yaml", "x/skip.txt")

    flat_paths, flat_names = fileIO.find_files_with_extensions(tmp_path, ["yaml", "yml"])
    paths, names = fileIO.find_files_with_extensions(tmp_path, ["yaml", "yml"], recursive=True)

    assert flat_names == ["top.yaml"]
    assert names == ["top.yaml", os.path.join("x", "inner.yaml"), os.path.join("x", "y", "deeper.YML")]
    assert paths == [os.path.join(tmp_path, n) for n in names]


def test_find_missing_directory_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        fileIO.find_files_with_extensions(tmp_path / "nope", [".pptx"])


# --------------------------------------------------------------------------
# interactive_select_files
# --------------------------------------------------------------------------

PATHS = ["./a.pptx", "./b.pptx", "./c.yaml"]
NAMES = ["a.pptx", "b.pptx", "c.yaml"]


@pytest.mark.parametrize(
    "answers, expected",
    [
        ("2\n", [("./b.pptx", "b.pptx")]),
        (" 3 \n", [("./c.yaml", "c.yaml")]),
        ("abc\n9\n0\n-1\n1\n", [("./a.pptx", "a.pptx")]),  # wrong entries, then a valid one
        ("\n2\n", []),  # Enter cancels at once
        ("", []),  # end of input cancels
        ("abc\n", []),  # wrong entry, then end of input
        ("1", [("./a.pptx", "a.pptx")]),  # last line without a line feed
    ],
)
def test_interactive_select_reads_answers_from_current_stdin(monkeypatch, capsys, answers, expected):
    monkeypatch.setattr(sys, "stdin", io.StringIO(answers))

    assert fileIO.interactive_select_files(PATHS, NAMES, extension="") == expected

    out = capsys.readouterr().out
    assert "[1] a.pptx" in out and "[3] c.yaml" in out


def test_interactive_select_wrong_entry_prints_note_and_asks_again(monkeypatch, capsys):
    monkeypatch.setattr(sys, "stdin", io.StringIO("abc\n7\n2\n"))

    assert fileIO.interactive_select_files(PATHS, NAMES) == [("./b.pptx", "b.pptx")]

    out = capsys.readouterr().out
    assert "abc" in out and "7" in out
    assert out.count("請輸入編號 (1-3") == 3


@pytest.mark.parametrize("stdin_kind", ["none", "closed"])
def test_interactive_select_without_usable_stdin_cancels(monkeypatch, stdin_kind):
    if stdin_kind == "none":
        monkeypatch.setattr(sys, "stdin", None)
    else:
        closed = io.StringIO("1\n")
        closed.close()
        monkeypatch.setattr(sys, "stdin", closed)

    assert fileIO.interactive_select_files(PATHS, NAMES) == []


def test_interactive_select_extension_filters_the_offer(monkeypatch, capsys):
    monkeypatch.setattr(sys, "stdin", io.StringIO("2\n"))

    # Only the YAML entry is offered, so "2" is out of range and end of input cancels.
    assert fileIO.interactive_select_files(PATHS, NAMES, extension=".YAML") == []
    out = capsys.readouterr().out
    assert "[1] c.yaml" in out and "a.pptx" not in out

    monkeypatch.setattr(sys, "stdin", io.StringIO("1\n"))
    assert fileIO.interactive_select_files(PATHS, NAMES, extension=".yaml") == [("./c.yaml", "c.yaml")]


def test_interactive_select_with_nothing_to_offer_returns_empty(monkeypatch):
    monkeypatch.setattr(sys, "stdin", NoReadStdin())
    assert fileIO.interactive_select_files([], []) == []


_CHILD = (
    "from hollex import fileIO\n"
    "res = fileIO.interactive_select_files(['./a.pptx', './b.pptx'], ['a.pptx', 'b.pptx'], extension='')\n"
    "print('RESULT=' + repr(res))\n"
)


@pytest.mark.parametrize(
    "stdin_kwargs, expected",
    [
        ({"input": "x\n2\n"}, "RESULT=[('./b.pptx', 'b.pptx')]"),
        ({"input": "\n"}, "RESULT=[]"),
        ({"input": ""}, "RESULT=[]"),
        ({"stdin": subprocess.DEVNULL}, "RESULT=[]"),
    ],
    ids=["piped-choice", "enter", "eof", "devnull"],
)
def test_interactive_select_in_real_process_never_hangs(stdin_kwargs, expected):
    env = dict(os.environ, PYTHONPATH=HOLLEX_PARENT, PYTHONIOENCODING="utf-8")
    proc = subprocess.run(
        [sys.executable, "-c", _CHILD],
        capture_output=True, text=True, encoding="utf-8", timeout=60, env=env, **stdin_kwargs,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip().splitlines()[-1].endswith(expected)


# --------------------------------------------------------------------------
# scan_and_select_files
# --------------------------------------------------------------------------

def test_scan_none_found_warns_and_returns_empty(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "~$deck.pptx", "deck.ppt")
    monkeypatch.setattr(sys, "stdin", NoReadStdin())
    log = app_logging.setup_logging("Zandrel")

    result = fileIO.scan_and_select_files("./", extensions=[".pptx"], recursive=False, label="簡報檔案", logger=log)

    assert result == []
    err = capsys.readouterr().err
    assert "⚠️" in err and "簡報檔案" in err


def test_scan_single_candidate_is_taken_without_asking(tmp_path, monkeypatch, caplog):
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "deck.pptx", "~$deck.pptx")
    monkeypatch.setattr(sys, "stdin", NoReadStdin())
    log = app_logging.lazy_logger("ToImg")

    with caplog.at_level(logging.INFO, logger=app_logging.APP_LOGGER_NAME):
        result = fileIO.scan_and_select_files("./", extensions=[".pptx"], recursive=False, label="簡報檔案", logger=log)

    assert result == [("./deck.pptx", "deck.pptx")]
    assert Path(result[0][0]).is_file()
    [record] = [r for r in caplog.records if r.levelno == logging.INFO]
    assert record.name == "hollex.ToImg" and "deck.pptx" in record.getMessage()


def test_scan_several_candidates_prompts_in_name_order(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "b.pptx", "a.pptx", "c.PPTX")
    monkeypatch.setattr(sys, "stdin", io.StringIO("oops\n3\n"))

    result = fileIO.scan_and_select_files("./", extensions=[".pptx"], label="簡報檔案")

    assert result == [("./c.PPTX", "c.PPTX")]
    out = capsys.readouterr().out
    assert "簡報檔案" in out
    assert out.index("[1] a.pptx") < out.index("[2] b.pptx") < out.index("[3] c.PPTX")

    monkeypatch.setattr(sys, "stdin", io.StringIO("\n"))
    assert fileIO.scan_and_select_files("./", extensions=[".pptx"]) == []


class _Unanswered(Exception):
    pass


def _raise_unanswered(names):
    raise _Unanswered(names)


def test_file_choice_for_a_block(tmp_path, monkeypatch, capsys):
    """A preset is taken without listing or asking; several files with no
    terminal and no answer go to `unanswered`; `chosen` hears of every choice;
    after the block the usual choice is back."""
    monkeypatch.chdir(tmp_path)
    touch(tmp_path, "a.pptx", "b.pptx")
    heard = []
    monkeypatch.setattr(sys, "stdin", NoReadStdin())
    with fileIO.file_choice(fileIO.FileChoice(preset="b.pptx", chosen=heard.append)):
        assert fileIO.scan_and_select_files("./", extensions=[".pptx"]) == [("b.pptx", "b.pptx")]
    assert capsys.readouterr().out == ""  # nothing listed, nothing asked

    choice = fileIO.FileChoice(unanswered=_raise_unanswered, chosen=heard.append)
    with fileIO.file_choice(choice):
        monkeypatch.setattr(sys, "stdin", io.StringIO(""))  # not a terminal, no answer
        with pytest.raises(_Unanswered) as raised:
            fileIO.scan_and_select_files("./", extensions=[".pptx"])
        assert raised.value.args == (["a.pptx", "b.pptx"],)
        monkeypatch.setattr(sys, "stdin", io.StringIO("1\n"))  # an answer piped in
        assert fileIO.scan_and_select_files("./", extensions=[".pptx"]) == [("./a.pptx", "a.pptx")]
    assert heard == ["b.pptx", "./a.pptx"]

    monkeypatch.setattr(sys, "stdin", io.StringIO(""))
    assert fileIO.scan_and_select_files("./", extensions=[".pptx"]) == []


def test_checking_configs_for_a_block(tmp_path):
    path = tmp_path / "config.yaml"
    path.write_text("config:\n  padding: 1\n", encoding="utf-8")
    seen = []

    def check(data, shown):
        seen.append((data, shown))
        raise ConfigError("refused")

    with fileIO.checking_configs(check):
        with pytest.raises(ConfigError, match="refused"):
            fileIO.load_yaml_config(str(path))
        assert fileIO.load_yaml_string("config: {}") == {"config": {}}  # text, not a file: unchecked
    assert seen == [({"config": {"padding": 1}}, str(path))]
    assert fileIO.load_yaml_config(str(path)) == {"config": {"padding": 1}}


# --------------------------------------------------------------------------
# YAML
# --------------------------------------------------------------------------

def test_load_yaml_string_parses_mapping_and_empty_document():
    assert fileIO.load_yaml_string("config:\n  padding: -5\n", label="預設設定") == {"config": {"padding": -5}}
    assert fileIO.load_yaml_string("", label="預設設定") == {}
    assert fileIO.load_yaml_string("# only a comment\n") == {}


@pytest.mark.parametrize(
    "text, reason",
    [
        ("config:\n  a: [1, 2\n", "line "),
        ("a: b: c\n", "line 1"),
        ("- 1\n- 2\n", "mapping"),
        ("just text\n", "mapping"),
    ],
)
def test_load_yaml_string_rejects_invalid_and_non_mapping(text, reason):
    with pytest.raises(ConfigError) as info:
        fileIO.load_yaml_string(text, label="預設設定")
    message = str(info.value)
    assert "預設設定" in message and reason in message
    assert "\n" not in message


def test_load_yaml_config_handles_bom_and_empty(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "bom.yaml").write_bytes("\ufeffconfig:\n  search_keyword: 關鍵字\n".encode("utf-8"))
    (tmp_path / "empty.yaml").write_bytes(b"")

    assert fileIO.load_yaml_config("bom.yaml") == {"config": {"search_keyword": "關鍵字"}}
    assert fileIO.load_yaml_config(Path("empty.yaml")) == {}


@pytest.mark.parametrize(
    "name, setup, reason",
    [
        ("missing.yaml", None, "cannot read"),
        ("adir.yaml", "dir", "cannot read config 'adir.yaml': it is a directory"),
        ("latin1.yaml", b"key: caf\xe9\n", "not UTF-8"),
        ("bad.yaml", b"config:\n  a: 1\n    b: 2\n", "line 3"),
        ("list.yaml", b"- a\n- b\n", "mapping"),
    ],
)
def test_load_yaml_config_errors_name_file_and_reason(tmp_path, monkeypatch, name, setup, reason):
    monkeypatch.chdir(tmp_path)
    if setup == "dir":
        (tmp_path / name).mkdir()
    elif setup is not None:
        (tmp_path / name).write_bytes(setup)

    with pytest.raises(ConfigError) as info:
        fileIO.load_yaml_config(name)

    message = str(info.value)
    assert f"'{name}'" in message and reason in message
    assert "\n" not in message
    assert isinstance(info.value, ValueError)


LAUGHS = "a: &a [x, x, x, x, x, x, x, x, x, x]\n" + "".join(
    f"{b}: &{b} [{', '.join(['*' + a] * 10)}]\n" for a, b in zip("abcdefgh", "bcdefghi")
)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("base: &b {padding: 1}\nconfig:\n  <<: *b\n  scale_width: 800\n",
         {"base": {"padding": 1}, "config": {"padding": 1, "scale_width": 800}}),
        ("s: &s [1, 2, 3]\nconfig: {target_slides: *s}\n", {"s": [1, 2, 3], "config": {"target_slides": [1, 2, 3]}}),
        # A large plain document is not an expansion, nor is one small alias in it.
        ("big: [" + ", ".join(["1"] * 5000) + "]\nx: &x [1]\ny: *x\n", {"big": [1] * 5000, "x": [1], "y": [1]}),
    ],
    ids=["merge-key", "small-alias", "large-plain-document"],
)
def test_yaml_aliases_within_bounds_load_as_safe_load_does(text, expected):
    assert fileIO.load_yaml_string(text) == expected


@pytest.mark.parametrize(
    "text, reason",
    [
        (LAUGHS, "uses aliases that expand to more than 1,000 extra values"),
        ("a: &a [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\nb: [" + ", ".join(["*a"] * 120) + "]\n",
         "uses aliases that expand to more than 1,000 extra values"),
        ("config:\n  target_slides: &s [1, *s]\n", "uses an alias inside the value it names (an endless document)"),
        ("config: &c\n  again: *c\n", "uses an alias inside the value it names (an endless document)"),
    ],
    ids=["billion-laughs", "wide-alias-list", "list-into-itself", "mapping-into-itself"],
)
def test_yaml_aliases_past_bounds_are_refused(tmp_path, text, reason):
    path = tmp_path / "config.yaml"
    path.write_text(text, encoding="utf-8")
    with pytest.raises(ConfigError) as info:
        fileIO.load_yaml_config(path)
    assert str(info.value) == f"config '{path}' {reason}"


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
@pytest.mark.parametrize("kind", ["fifo", "device", "too-large"])
def test_load_yaml_config_reads_only_bounded_regular_files(tmp_path, kind):
    if kind == "fifo":
        path = tmp_path / "config.yaml"
        os.mkfifo(path)  # no writer: opening it for reading the usual way would wait forever
        reason = "not a regular file"
    elif kind == "device":
        path = Path(os.devnull)
        reason = "not a regular file"
    else:
        path = tmp_path / "config.yaml"
        path.write_bytes(b"config: {}\n" + b"#" * fileIO.CONFIG_MAX_BYTES)
        reason = "is too large for a configuration"
    with pytest.raises(ConfigError) as info:
        fileIO.load_yaml_config(path)
    assert str(info.value).startswith(f"cannot read config '{path}': ") and reason in str(info.value)

    if kind == "too-large":  # the bound itself is still read
        path.write_bytes(b"config: {}\n" + b"#" * (fileIO.CONFIG_MAX_BYTES - 12))
        assert fileIO.load_yaml_config(path) == {"config": {}}


# --------------------------------------------------------------------------
# Archives that inflate, links planted among the output images
# --------------------------------------------------------------------------

def _zip(path, entries, compression=None):
    import zipfile

    with zipfile.ZipFile(path, "w", compression or zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return path


@pytest.mark.parametrize(
    "entries, max_inflated, problem",
    [
        ([("ppt/slides/slide1.xml", b"<p:sld>" + b"<a:t>text</a:t>" * 2000 + b"</p:sld>")], None, None),
        ([("media/video.bin", os.urandom(1 << 20))], None, None),
        ([("docProps/thumbnail.jpeg", bytes(20 << 20))], None,
         r"^其中 docProps/thumbnail.jpeg 由 \d+\.\d KiB 解壓縮為 20.0 MiB，超過 100 倍$"),
        ([(f"ppt/part{i}.xml", bytes(1 << 20)) for i in range(20)], None,
         r"^由 \d+\.\d KiB 解壓縮為 20.0 MiB，超過 100 倍$"),
        ([("media/a.bin", os.urandom(1 << 20)), ("media/b.bin", os.urandom(1 << 20))], (3 << 20) // 2,
         r"^解壓縮後共 2.0 MiB，超過上限 1.5 MiB$"),
    ],
    ids=["office-xml", "media", "one-entry-by-ratio", "many-entries-by-ratio", "in-all"],
)
def test_archive_inflation_problem(tmp_path, monkeypatch, entries, max_inflated, problem):
    if max_inflated is not None:
        monkeypatch.setattr(fileIO, "ARCHIVE_MAX_INFLATED", max_inflated)
    result = fileIO.archive_inflation_problem(_zip(tmp_path / "deck.pptx", entries))
    if problem is None:
        assert result is None
    else:
        assert re.search(problem, result), result


def test_scan_leaves_out_an_inflating_deck_and_keeps_fake_ones(tmp_path, monkeypatch, caplog):
    monkeypatch.chdir(tmp_path)
    _zip(tmp_path / "bomb.pptx", [("docProps/thumbnail.jpeg", bytes(20 << 20))])
    touch(tmp_path, "fake.pptx")  # not a zip at all: whatever opens it reports that
    monkeypatch.setattr(sys, "stdin", NoReadStdin())
    log = app_logging.lazy_logger("ToImg")

    with caplog.at_level(logging.INFO, logger=app_logging.APP_LOGGER_NAME):
        result = fileIO.scan_and_select_files("./", extensions=[".pptx"], label="簡報檔案", logger=log)

    assert result == [("./fake.pptx", "fake.pptx")]  # the only one left is taken without asking
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert len(warnings) == 1 and warnings[0].startswith("⚠️ 略過簡報檔案 bomb.pptx：")


@pytest.mark.skipif(not hasattr(os, "symlink") or os.name == "nt", reason="needs symbolic links")
def test_setup_output_dir_refuses_a_linked_output_image(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    target = tmp_path / "precious.txt"
    target.write_text("keep", encoding="utf-8")
    (out / "img1_slide1.gif").write_bytes(b"GIF89a")  # an earlier run's image: fine
    (out / "notes.gif").symlink_to(target)  # not a name the tools write: fine
    assert fileIO.setup_output_dir("out") == Path("out")

    (out / "IMG12_slide3.GIF").symlink_to(target)
    with pytest.raises(fileIO.PlantedLinkError) as info:
        fileIO.setup_output_dir("out")
    assert str(info.value).startswith(f"output image '{os.path.join('out', 'IMG12_slide3.GIF')}' is a symbolic link")
    assert target.read_text(encoding="utf-8") == "keep"


@pytest.mark.skipif(not hasattr(os, "link") or os.name == "nt", reason="needs hard links")
def test_setup_output_dir_refuses_a_hard_linked_output_image(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    target = tmp_path / "precious.gif"
    target.write_bytes(b"keep")
    os.link(target, out / "notes.gif")  # not a name the tools write: fine
    assert fileIO.setup_output_dir("out") == Path("out")

    os.link(target, out / "img1_slide1.gif")
    with pytest.raises(fileIO.PlantedLinkError) as info:
        fileIO.setup_output_dir("out")
    assert str(info.value) == (
        f"output image '{os.path.join('out', 'img1_slide1.gif')}' is a hard link (the file has another name too); "
        "remove it (nothing is written through a link)"
    )
    assert target.read_bytes() == b"keep"


# --------------------------------------------------------------------------
# Writing files
# --------------------------------------------------------------------------

TEMPLATE = "config:\n  search_keyword: 範例\n"


def test_save_yaml_template_never_overwrites(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)

    first = fileIO.save_yaml_template(TEMPLATE, "config_to_img_template.yaml")
    Path(first).write_text("user edits\n", encoding="utf-8")
    second = fileIO.save_yaml_template(TEMPLATE, "config_to_img_template.yaml")
    third = fileIO.save_yaml_template(TEMPLATE, "config_to_img_template.yaml")

    assert first == "config_to_img_template.yaml"
    assert len({first, second, third}) == 3
    assert Path(first).read_text(encoding="utf-8") == "user edits\n"
    for path in (second, third):
        assert Path(path).parent == Path(".")
        assert path.endswith(".yaml") and path.startswith("config_to_img_template")
        assert Path(path).read_bytes() == TEMPLATE.encode("utf-8")
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([first, second, third])


def test_save_yaml_template_without_hard_links_still_never_overwrites(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)

    def no_links(src, dst):
        raise PermissionError(1, "Operation not permitted")

    monkeypatch.setattr(os, "link", no_links)
    first = fileIO.save_yaml_template(TEMPLATE, "t.yaml")
    second = fileIO.save_yaml_template("other\n", "t.yaml")

    assert first != second
    assert Path(first).read_text(encoding="utf-8") == TEMPLATE
    assert Path(second).read_text(encoding="utf-8") == "other\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([first, second])


def test_save_yaml_template_failed_write_leaves_nothing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)

    def failing_fsync(fd):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "fsync", failing_fsync)
    with pytest.raises(OSError, match="No space"):
        fileIO.save_yaml_template(TEMPLATE, "t.yaml")
    assert list(tmp_path.iterdir()) == []


def test_save_local_file_content_replaces_and_logs(tmp_path, monkeypatch, caplog):
    monkeypatch.chdir(tmp_path)
    Path("img_previous.md").write_text("old\n", encoding="utf-8")
    log = app_logging.lazy_logger("ToImg")

    with caplog.at_level(logging.INFO, logger=app_logging.APP_LOGGER_NAME):
        result = fileIO.save_local_file_content(
            "img_previous.md", "![a](out/img1_slide1.gif)\n圖", label="預覽文件", logger=log
        )

    assert result == "img_previous.md"
    assert Path("img_previous.md").read_bytes() == "![a](out/img1_slide1.gif)\n圖".encode("utf-8")
    assert [p.name for p in tmp_path.iterdir()] == ["img_previous.md"]
    assert any("預覽文件" in r.getMessage() and r.name == "hollex.ToImg" for r in caplog.records)


def test_save_local_file_content_failed_replace_keeps_old_file_and_no_temp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    Path("img_previous.md").write_text("old\n", encoding="utf-8")

    def failing_replace(src, dst):
        raise PermissionError(13, "Permission denied")

    monkeypatch.setattr(os, "replace", failing_replace)
    with pytest.raises(PermissionError):
        fileIO.save_local_file_content("img_previous.md", "new", label="預覽文件")

    assert [p.name for p in tmp_path.iterdir()] == ["img_previous.md"]
    assert Path("img_previous.md").read_text(encoding="utf-8") == "old\n"


def test_save_local_file_content_creates_no_directories(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        fileIO.save_local_file_content(os.path.join("missing", "a.md"), "x")
    assert list(tmp_path.iterdir()) == []


def test_setup_output_dir_creates_parents_and_accepts_existing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)

    result = fileIO.setup_output_dir(os.path.join("out", "nested", "imgs"))
    again = fileIO.setup_output_dir(os.path.join("out", "nested", "imgs"), logger=app_logging.lazy_logger("ToImg"))

    assert isinstance(result, Path) and result.is_dir()
    assert again == result


def test_setup_output_dir_refuses_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    Path("out").write_text("keep", encoding="utf-8")

    with pytest.raises(NotADirectoryError, match="'out'"):
        fileIO.setup_output_dir("out")
    assert Path("out").read_text(encoding="utf-8") == "keep"


# --------------------------------------------------------------------------
# Logging
# --------------------------------------------------------------------------

def test_importing_configures_nothing():
    code = (
        "import logging\n"
        "import hollex\n"
        "from hollex import app_logging, fileIO\n"
        "app_logging.lazy_logger('ToImg')\n"
        "print(len(logging.getLogger('hollex').handlers), len(logging.getLogger().handlers),"
        " logging.getLogger('hollex').level)\n"
    )
    env = dict(os.environ, PYTHONPATH=HOLLEX_PARENT)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=env)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["0", "0", "0"]


def test_setup_logging_twice_no_duplicates_and_levels(capsys):
    early = app_logging.lazy_logger("ToImg")  # taken before any set-up

    app_logging.setup_logging("Zandrel", debug=False, file=None)
    early.debug("hidden debug")
    early.info("✅ first")
    err = capsys.readouterr().err
    assert err.splitlines() == ["✅ first"]

    app = app_logging.setup_logging("Zandrel", debug=True, file=None)
    late = app_logging.lazy_logger("Later")  # taken after set-up
    early.debug("visible debug")
    late.warning("⚠️ late warning")
    app.error("❌ app error")
    lines = capsys.readouterr().err.splitlines()
    assert len(lines) == 3
    assert "DEBUG" in lines[0] and "ToImg" in lines[0] and lines[0].endswith("visible debug")
    assert "WARNING" in lines[1] and lines[1].endswith("⚠️ late warning")
    assert "Zandrel" in lines[2] and lines[2].endswith("❌ app error")

    app_logging.setup_logging("Zandrel", debug=False)
    early.debug("hidden again")
    early.info("once")
    assert capsys.readouterr().err.splitlines() == ["once"]


def test_console_lines_follow_the_current_stderr(capsys):
    log = app_logging.setup_logging("Zandrel")
    swapped = io.StringIO()
    original = sys.stderr
    sys.stderr = swapped
    try:
        log.info("to the swapped stream")
    finally:
        sys.stderr = original
    log.info("back to capture")

    assert swapped.getvalue() == "to the swapped stream\n"
    assert capsys.readouterr().err == "back to capture\n"


def test_console_lines_reach_click_cli_runner():
    app_logging.setup_logging("Zandrel")

    @click.command()
    def cmd():
        app_logging.lazy_logger("ToImg").info("✅ 🚀 hello")
        click.echo("done")

    result = CliRunner().invoke(cmd, [])
    assert result.exit_code == 0
    assert result.stdout == "done\n"
    assert "✅ 🚀 hello" in result.stderr


def test_console_survives_a_stream_that_cannot_encode_emoji(capsys):
    log = app_logging.setup_logging("Zandrel")
    raw = io.BytesIO()
    narrow = io.TextIOWrapper(raw, encoding="cp950", errors="strict")
    original = sys.stderr
    sys.stderr = narrow
    try:
        log.info("✅ 完成")
    finally:
        sys.stderr = original
    narrow.flush()
    assert raw.getvalue().decode("cp950") == "\\u2705 完成\n"
    assert "Logging error" not in capsys.readouterr().err


def test_setup_logging_with_file_writes_utf8_and_replaces_file_handler(tmp_path, capsys):
    first_file = tmp_path / "first.log"
    second_file = tmp_path / "second.log"

    log = app_logging.setup_logging("Zandrel", debug=False, file=str(first_file))
    log.info("✅ 第一")
    app_logging.setup_logging("Zandrel", debug=True, file=second_file)
    log.debug("第二")

    first_text = first_file.read_text(encoding="utf-8")
    second_text = second_file.read_text(encoding="utf-8")
    assert "✅ 第一" in first_text and "第二" not in first_text
    assert "第二" in second_text and "DEBUG" in second_text
    assert capsys.readouterr().err.count("第二") == 1


@pytest.mark.parametrize(
    ("exc", "shown"),
    [
        (ValueError("bad  value\n  at line 3"), "bad value"),
        (OSError("\n\n  disk\tfull  \nmore"), "disk full"),
        (MemoryError(), "MemoryError"),
        (RuntimeError("   \n  "), "RuntimeError"),
    ],
    ids=["first-line", "leading-blank-lines", "empty", "blank"],
)
def test_an_error_is_described_on_one_line(exc, shown):
    from hollex.text import describe

    assert describe(exc) == shown
