"""The built wheel on a user's machine: installed into a new venv, it runs
beside the real `comtypes` distribution and after that is uninstalled."""
from __future__ import annotations

import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest
from PIL import Image

from tests.helpers.decks import Box, DeckLayout, build_deck

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="on Windows the real comtypes is the one used")

ROOT = Path(__file__).resolve().parents[2]
BIN = "Scripts" if os.name == "nt" else "bin"


def run(args, cwd=None, timeout=900, check=True, env=None):
    proc = subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, text=True, encoding="utf-8",
                          stdin=subprocess.DEVNULL, timeout=timeout, env=env)
    if check:
        assert proc.returncode == 0, f"{args}: status {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
    return proc


@pytest.fixture(scope="module")
def wheel(tmp_path_factory) -> Path:
    """The wheel under test: ZANDREL_TEST_WHEEL when it names one (CI passes
    the manylinux wheel it built for this Python), else `pip wheel .`."""
    given = os.environ.get("ZANDREL_TEST_WHEEL")
    if given:
        built = Path(given) if os.path.isabs(given) else ROOT / given
        assert built.is_file(), f"ZANDREL_TEST_WHEEL={given} is no file"
        tag = "cp%d%d" % sys.version_info[:2]
        assert f"-{tag}-{tag}-" in built.name, f"ZANDREL_TEST_WHEEL={given} is not a wheel for {tag}"
        return built
    out = tmp_path_factory.mktemp("wheel")
    run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "-w", out, ROOT], timeout=1800)
    (built,) = out.glob("zandrel-*.whl")
    return built


def test_the_stand_in_wins_over_another_comtypes_on_the_path(tmp_path):
    """A comtypes that imports but cannot work here (as the real one off
    Windows) is passed over for the stand-in, without any file of ours."""
    other = tmp_path / "site" / "comtypes"
    other.mkdir(parents=True)
    (other / "__init__.py").write_text('raise ImportError("COM technology not available")\n', encoding="utf-8")
    code = "import zandrel.to_img as m, comtypes.client as c; print(c.__file__); print(m.comtypes.client is c)"
    env = dict(os.environ, PYTHONPATH=str(tmp_path / "site"))
    served, same = run([sys.executable, "-c", code], cwd=tmp_path, timeout=120, env=env).stdout.split()
    assert Path(served).parts[-3:] == ("pptstandin", "comtypes", "client.py")
    assert same == "True"


def test_finders_installed_before_zandrel_still_see_comtypes_first(tmp_path):
    """A caller's finder put on sys.meta_path before `import zandrel` keeps its
    place: it is asked for comtypes (and may serve it); the stand-in's finder
    sits just before the standard path finder."""
    code = """if True:
        import importlib.machinery, sys, types
        asked = []
        class Caller:
            def find_spec(self, name, path=None, target=None):
                asked.append(name)
                if name == "comtypes":
                    return importlib.machinery.ModuleSpec(name, self, is_package=True)
            def create_module(self, spec):
                return types.ModuleType(spec.name)
            def exec_module(self, module):
                module.served_by = "caller"
                module.__path__ = []
        sys.meta_path.insert(0, Caller())
        import zandrel
        import comtypes
        names = [getattr(f, "__name__", type(f).__name__) for f in sys.meta_path]
        just_before = names.index("StandinComtypesFinder") + 1 == names.index("PathFinder")
        print(comtypes.served_by, "comtypes" in asked, just_before)
    """
    out = run([sys.executable, "-c", code], cwd=tmp_path, timeout=120).stdout.split()
    assert out == ["caller", "True", "True"]


@pytest.mark.network
def test_wheel_puts_nothing_where_comtypes_goes(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    top_level = {name.split("/")[0] for name in names}
    assert "comtypes" not in top_level
    assert {"zandrel", "hollex", "pptstandin"} <= top_level
    assert "pptstandin/comtypes/client.py" in names
    assert any(name.endswith(".dist-info/licenses/LICENSE") or name.endswith(".dist-info/LICENSE") for name in names)


def convert_a_generated_deck(venv: Path, folder: Path) -> None:
    """`zandrel to-img` from the deck's folder, with the built-in renderer:
    one marked region becomes one GIF."""
    folder.mkdir()
    emu = 12192000 // 960  # one pixel of a 960-px-wide slide image
    build_deck(folder / "deck.pptx", DeckLayout(slides=[[
        Box("rect", 200 * emu, 100 * emu, 300 * emu, 200 * emu, text="crop_region", color=(0, 90, 200)),
    ]]))
    (folder / "config.yaml").write_text("config:\n  scale_width: 960\n  padding: 0\n", encoding="utf-8")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYCLI_DEBUG", "VIRTUAL_ENV")}
    env["ZANDREL_RENDERER"] = "builtin"
    done = run([venv / BIN / "zandrel", "to-img", "-c", "config.yaml"], cwd=folder, timeout=300, env=env)
    assert done.stdout.startswith("✅ Done"), done.stdout + done.stderr
    with Image.open(folder / "img" / "img1_slide1.gif") as cut:
        assert cut.size == (300, 200)


@pytest.mark.network
def test_runs_beside_the_real_comtypes_and_after_it_is_gone(wheel, tmp_path):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", venv])
    python = venv / BIN / "python"
    # No compiler may be used: the wheel and every dependency install as they are.
    no_compiler = dict(os.environ, CC="false", CXX="false")
    run([python, "-m", "pip", "install", "-q", "--only-binary=:all:", wheel], env=no_compiler)
    run([python, "-m", "pip", "install", "-q", "comtypes"], env=no_compiler)

    convert_a_generated_deck(venv, tmp_path / "beside")
    assert "No broken requirements" in run([python, "-m", "pip", "check"]).stdout
    # The real comtypes keeps its own files, and is the one found without zandrel
    # (found, not imported: off Windows it refuses to import).
    find = "import importlib.util as u; print(u.find_spec('comtypes').origin)"
    real = run([python, "-c", find], cwd=tmp_path).stdout.strip()
    assert Path(real).parent.name == "comtypes" and Path(real).parent.parent.name == "site-packages"
    assert "pptstandin" not in Path(real).read_text(encoding="utf-8")

    run([python, "-m", "pip", "uninstall", "-q", "-y", "comtypes"])
    convert_a_generated_deck(venv, tmp_path / "after")
    assert "No broken requirements" in run([python, "-m", "pip", "check"]).stdout
    # Our files survived the uninstall: the stand-in is still served.
    served = run([python, "-c", "import zandrel, comtypes.client as c; print(c.__file__)"], cwd=tmp_path).stdout
    assert Path(served.strip()).parts[-3:] == ("pptstandin", "comtypes", "client.py")
