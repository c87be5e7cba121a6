"""The to-img command driven through click's CliRunner, with the run and the
logging set-up replaced by recorders and fileIO recorded on its way to the
real package."""
from __future__ import annotations

import os

import pytest
import yaml
from click.testing import CliRunner

PICK_LINE = "--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---"
NO_CONFIG = "Error: Please provide a YAML file path using --config or choose one from the list.\n"


class Recorder:
    """Shared record of everything the command reaches; `outcome` is what
    the fake run returns (or raises)."""

    def __init__(self, to_img):
        self.events: list[tuple] = []
        self.outcome = (True, "all good")
        self.overrides: dict = {}
        self.apps: list = []
        self.real_file_io = to_img.fileIO
        recorder = self

        class FakeApp:
            def __init__(self, *args, **kwargs):
                recorder.events.append(("ToImgApp", args, kwargs))
                recorder.apps.append(self)
                self.config = args[0]

            def run(self, *args, **kwargs):
                recorder.events.append(("run", args, kwargs))
                if isinstance(recorder.outcome, BaseException):
                    raise recorder.outcome
                return recorder.outcome

        class FileIO:
            def __getattr__(self, name):
                real = getattr(recorder.real_file_io, name)

                def recorded(*args, **kwargs):
                    recorder.events.append((name, args, kwargs))
                    if name in recorder.overrides:
                        return recorder.overrides[name]
                    return real(*args, **kwargs)

                return recorded

        class AppLogging:
            @staticmethod
            def setup_logging(*args, **kwargs):
                recorder.events.append(("setup_logging", args, kwargs))

        self.app_class = FakeApp
        self.file_io = FileIO()
        self.app_logging = AppLogging()

    def names(self):
        return [e[0] for e in self.events]

    def call(self, name):
        found = [e for e in self.events if e[0] == name]
        assert len(found) == 1, (name, self.events)
        return found[0][1:]

    def loaded(self):
        """The configuration dictionary handed to ToImgApp."""
        args, kwargs = self.call("ToImgApp")
        assert kwargs == {} and len(args) == 1
        return args[0]


@pytest.fixture
def rec(to_img, monkeypatch, tmp_path, log):
    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("PYCLI_DEBUG", raising=False)
    recorder = Recorder(to_img)
    monkeypatch.setattr(to_img, "ToImgApp", recorder.app_class)
    monkeypatch.setattr(to_img, "fileIO", recorder.file_io)
    monkeypatch.setattr(to_img, "app_logging", recorder.app_logging)
    return recorder


def invoke(to_img, args, **kwargs):
    return CliRunner().invoke(to_img.cmd_to_img, args, **kwargs)


def write(path, data):
    path.write_text(yaml.safe_dump(data), encoding="utf-8")
    return path


# ---- template --------------------------------------------------------------

@pytest.mark.parametrize("extra", [[], ["-c", "missing.yaml"]])
def test_generate_config_writes_template(to_img, rec, tmp_path, extra):
    result = invoke(to_img, ["--generate-config", *extra])
    assert result.exit_code == 0
    assert result.stdout == "✅ Success! Template file created at: config_to_img_template.yaml\n"
    assert result.stderr == ""
    assert rec.names() == ["save_yaml_template"]
    assert rec.call("save_yaml_template") == ((to_img.DEFAULT_YAML_CONTENT, "config_to_img_template.yaml"), {})
    assert (tmp_path / "config_to_img_template.yaml").read_text(encoding="utf-8") == to_img.DEFAULT_YAML_CONTENT


@pytest.mark.parametrize(
    "config, generate, outcome, code",
    [
        (None, True, None, 0),  # template: sys.exit(0)
        ("missing.yaml", False, None, 1),
        (None, False, (False, "no"), 1),
        (None, False, (True, "yes"), None),  # success: a plain return
    ],
)
def test_how_the_command_function_ends(to_img, rec, capsys, config, generate, outcome, code):
    rec.outcome = outcome
    callback = to_img.cmd_to_img.callback
    if code is None:
        assert callback(config, generate, False) is None
    else:
        with pytest.raises(SystemExit) as ended:
            callback(config, generate, False)
        assert type(ended.value.code) is int and ended.value.code == code


def test_generate_config_shows_whatever_path_comes_back(to_img, rec):
    rec.overrides["save_yaml_template"] = "somewhere/else (2).yaml"
    result = invoke(to_img, ["--generate-config"])
    assert result.stdout == "✅ Success! Template file created at: somewhere/else (2).yaml\n"


def test_generate_config_with_debug_sets_up_logging_first(to_img, rec):
    result = invoke(to_img, ["--generate-config", "--debug"])
    assert result.exit_code == 0
    assert rec.names() == ["setup_logging", "save_yaml_template"]
    assert rec.call("setup_logging") == (("Zandrel",), {"debug": True, "file": None})
    assert os.environ["PYCLI_DEBUG"] == "1"


# ---- choosing and loading the configuration --------------------------------

def test_direct_mode_uses_built_in_defaults(to_img, rec):
    result = invoke(to_img, [])
    assert result.exit_code == 0, result.output
    assert rec.names() == ["load_yaml_string", "ToImgApp", "run"]
    assert rec.call("load_yaml_string") == ((to_img.DEFAULT_YAML_CONTENT,), {"label": "預設設定"})
    assert rec.loaded() == yaml.safe_load(to_img.DEFAULT_YAML_CONTENT)
    assert result.stdout == "✅ Done: all good\n"


def test_named_file_is_loaded_as_given(to_img, rec, tmp_path):
    write(tmp_path / "mine.yaml", {"config": {"padding": 5}})
    result = invoke(to_img, ["-c", "mine.yaml"])
    assert result.exit_code == 0
    args, kwargs = rec.call("load_yaml_config")
    assert args == ("mine.yaml",) and type(args[0]) is str and kwargs == {}
    assert rec.loaded() == {"config": {"padding": 5}}
    assert "find_files_with_extensions" not in rec.names()


def test_missing_config_file(to_img, rec):
    result = invoke(to_img, ["--config", "nope/missing.yaml"])
    assert result.exit_code == 1
    assert result.stderr == "Error: Config file 'nope/missing.yaml' does not exist.\n"
    assert result.stdout == ""
    assert rec.names() == []


def test_directory_passes_the_existence_test(to_img, rec, tmp_path):
    (tmp_path / "folder").mkdir()
    rec.overrides["load_yaml_config"] = {"config": {}}
    result = invoke(to_img, ["-c", "folder"])
    assert result.exit_code == 0
    assert rec.call("load_yaml_config") == (("folder",), {})


def test_no_config_file_to_choose(to_img, rec, tmp_path):
    write(tmp_path / "settings.yaml", {})  # wrong prefix: not offered
    result = invoke(to_img, ["-c", ""])
    assert result.exit_code == 1
    assert result.stderr == NO_CONFIG
    assert result.stdout == ""
    assert rec.call("find_files_with_extensions") == (
        ("./",), {"extensions": [".yaml", ".yml"], "recursive": False, "prefix": "config"}
    )
    assert "interactive_select_files" not in rec.names()


def test_single_config_file_is_taken_without_asking(to_img, rec, tmp_path, log):
    write(tmp_path / "config_only.yml", {"config": {"search_keyword": "K"}})
    result = invoke(to_img, ["-c", ""], input="")
    assert result.exit_code == 0, result.output
    assert log.texts("info") == ["💬 偵測到僅有單一設定檔，已自動選用：./config_only.yml"]
    assert "interactive_select_files" not in rec.names()
    assert PICK_LINE not in result.stdout
    assert rec.call("load_yaml_config") == (("./config_only.yml",), {})
    assert rec.loaded() == {"config": {"search_keyword": "K"}}


def test_two_config_files_choice_from_standard_input(to_img, rec, tmp_path):
    write(tmp_path / "config_a.yaml", {"config": {"padding": 1}})
    write(tmp_path / "config_b.yaml", {"config": {"padding": 2}})
    result = invoke(to_img, ["-c", ""], input="2\n")
    assert result.exit_code == 0, result.output
    assert result.stdout.startswith("\n" + PICK_LINE + "\n")
    assert rec.call("interactive_select_files") == (
        (["./config_a.yaml", "./config_b.yaml"], ["config_a.yaml", "config_b.yaml"]), {"extension": ""}
    )
    assert rec.call("load_yaml_config") == (("./config_b.yaml",), {})
    assert rec.loaded() == {"config": {"padding": 2}}
    assert result.stdout.endswith("✅ Done: all good\n")


@pytest.mark.parametrize("answer", ["\n", ""], ids=["enter", "end-of-input"])
def test_two_config_files_nothing_chosen(to_img, rec, tmp_path, answer):
    write(tmp_path / "config_a.yaml", {})
    write(tmp_path / "config_b.yml", {})
    result = invoke(to_img, ["-c", ""], input=answer)
    assert result.exit_code == 1
    assert result.stderr == NO_CONFIG
    assert result.stdout.startswith("\n" + PICK_LINE + "\n")
    assert "load_yaml_config" not in rec.names()
    assert "ToImgApp" not in rec.names()


def test_chosen_file_still_goes_through_the_existence_test(to_img, rec):
    rec.overrides["find_files_with_extensions"] = (["./config_gone.yaml"], ["config_gone.yaml"])
    result = invoke(to_img, ["-c", ""])
    assert result.exit_code == 1
    assert result.stderr == "Error: Config file './config_gone.yaml' does not exist.\n"


@pytest.mark.parametrize("args", [[], ["-c", "config.yaml"]], ids=["direct", "file"])
def test_loader_returning_none_ends_quietly(to_img, rec, tmp_path, args):
    write(tmp_path / "config.yaml", {})
    rec.overrides["load_yaml_string"] = None
    rec.overrides["load_yaml_config"] = None
    result = invoke(to_img, args)
    assert result.exit_code == 0
    assert result.output == "" and result.stderr == ""
    assert "ToImgApp" not in rec.names()


def test_config_without_settings_section_gets_an_empty_one(to_img, rec, tmp_path):
    write(tmp_path / "config.yaml", {"other": 1})
    assert invoke(to_img, ["-c", "config.yaml"]).exit_code == 0
    assert rec.loaded() == {"other": 1, "config": {}}


def test_empty_config_file_gets_an_empty_section(to_img, rec, tmp_path):
    (tmp_path / "config.yaml").write_text("", encoding="utf-8")
    assert invoke(to_img, ["-c", "config.yaml"]).exit_code == 0
    assert rec.loaded() == {"config": {}}


# ---- debug mode ---------------------------------------------------------------

def test_debug_flag_marks_the_settings_and_the_environment(to_img, rec, tmp_path):
    write(tmp_path / "config.yaml", {"config": {"padding": 3}})
    result = invoke(to_img, ["-c", "config.yaml", "--debug"])
    assert result.exit_code == 0
    assert rec.names()[0] == "setup_logging"
    assert rec.call("setup_logging") == (("Zandrel",), {"debug": True, "file": None})
    assert rec.loaded() == {"config": {"padding": 3, "debug": True}}
    assert os.environ["PYCLI_DEBUG"] == "1"


def test_debug_flag_in_direct_mode(to_img, rec):
    assert invoke(to_img, ["--debug"]).exit_code == 0
    assert rec.loaded()["config"]["debug"] is True


def test_debug_from_environment_adds_no_key(to_img, rec, monkeypatch):
    monkeypatch.setenv("PYCLI_DEBUG", "1")
    assert invoke(to_img, []).exit_code == 0
    assert rec.call("setup_logging") == (("Zandrel",), {"debug": True, "file": None})
    assert "debug" not in rec.loaded()["config"]


@pytest.mark.parametrize("value", ["true", "01", " 1", "1 ", "", "yes"])
def test_other_environment_values_leave_debug_off(to_img, rec, monkeypatch, value):
    monkeypatch.setenv("PYCLI_DEBUG", value)
    assert invoke(to_img, []).exit_code == 0
    assert "setup_logging" not in rec.names()
    assert os.environ["PYCLI_DEBUG"] == value


# ---- the run's result -------------------------------------------------------

@pytest.mark.parametrize(
    "outcome, code, stdout, stderr",
    [
        ((True, "Processed 3."), 0, "✅ Done: Processed 3.\n", ""),
        ((False, "未選取任何有效簡報檔案，結束執行。"), 1, "", "❌ Error: 未選取任何有效簡報檔案，結束執行。\n"),
        ([1, 42], 0, "✅ Done: 42\n", ""),
        ((0, None), 1, "", "❌ Error: None\n"),
    ],
)
def test_run_result_becomes_the_last_line(to_img, rec, outcome, code, stdout, stderr):
    rec.outcome = outcome
    result = invoke(to_img, [])
    assert (result.exit_code, result.stdout, result.stderr) == (code, stdout, stderr)
    assert rec.call("run") == ((), {})


@pytest.mark.parametrize("outcome", [(True,), (True, "a", "b"), None], ids=["one", "three", "none"])
def test_run_result_of_wrong_shape_propagates(to_img, rec, outcome):
    rec.outcome = outcome
    result = invoke(to_img, [])
    expected_type = TypeError if outcome is None else ValueError
    assert type(result.exception) is expected_type
    assert result.stdout == "" and result.stderr == ""


def test_exceptions_propagate_uncaught(to_img, rec, tmp_path):
    boom = RuntimeError("run broke")
    rec.outcome = boom
    result = invoke(to_img, [])
    assert result.exception is boom
    assert result.stdout == "" and result.stderr == ""


def test_loader_error_propagates(to_img, rec, tmp_path):
    (tmp_path / "config.yaml").write_text("config: [unclosed", encoding="utf-8")
    result = invoke(to_img, ["-c", "config.yaml"])
    assert type(result.exception).__name__ == "ConfigError"
    assert "ToImgApp" not in rec.names()


def test_null_settings_section_with_debug_propagates(to_img, rec, tmp_path):
    (tmp_path / "config.yaml").write_text("config:\n", encoding="utf-8")
    result = invoke(to_img, ["-c", "config.yaml", "--debug"])
    assert isinstance(result.exception, TypeError)
    assert "ToImgApp" not in rec.names()


def test_bare_config_option_is_a_click_usage_error(to_img, rec):
    result = invoke(to_img, ["-c"])
    assert result.exit_code == 2
    assert "requires an argument" in result.stderr
    assert rec.names() == []
