"""The Markdown preview document: generate_preview_content."""

from __future__ import annotations

import pathlib

import pytest

HEADER = [
    "# Image Previous Preview\n",
    "本文件由 `to_img` 自動產生，供快速預覽所有產出的裁剪影像檔案。\n",
]

SNIPPET = (
    "```markdown\n"
    '<div style="margin:0 30px ; display: flex; justify-content: space-between; align-items: flex-start; '
    'gap: 20px; margin-bottom: 5px;" markdown="1">\n'
    '<div style="margin: 0px 60px; width: 40%;" markdown="1">\n'
    "\n"
    "</div>\n"
    "\n"
    '<div style="margin: 0px -20px; margin-right: auto; width: 40%;" markdown="1">\n'
    "\n"
    "</div>\n"
    "</div>\n"
    "```\n"
)

WORKED_EXAMPLE = """\
# Image Previous Preview

本文件由 `to_img` 自動產生，供快速預覽所有產出的裁剪影像檔案。

```markdown
<div style="margin:0 30px ; display: flex; justify-content: space-between; align-items: flex-start; gap: 20px; margin-bottom: 5px;" markdown="1">
<div style="margin: 0px 60px; width: 40%;" markdown="1">

</div>

<div style="margin: 0px -20px; margin-right: auto; width: 40%;" markdown="1">

</div>
</div>
```

#### img1_slide1.gif
`![img1_slide1.gif](img/img1_slide1.gif)`

<div style="width: 50%;" markdown="1">

![img1_slide1.gif](img/img1_slide1.gif)

</div>

#### img2_slide3.gif
`![img2_slide3.gif](img/img2_slide3.gif)`

<div style="width: 50%;" markdown="1">

![img2_slide3.gif](img/img2_slide3.gif)

</div>
"""


def image_entries(base_name, path):
    return [
        f"#### {base_name}",
        f"`![{base_name}]({path})`",
        "",
        '<div style="width: 50%;" markdown="1">',
        "",
        f"![{base_name}]({path})",
        "",
        "</div>",
        "",
    ]


def test_worked_example(to_img):
    content = to_img.generate_preview_content(["img\\img1_slide1.gif", "img\\img2_slide3.gif"])
    assert len(content) == 21
    assert all(type(entry) is str for entry in content)
    assert "\n".join(content) == WORKED_EXAMPLE
    assert content[2] == SNIPPET


def test_empty_list_gives_the_header_alone(to_img):
    assert to_img.generate_preview_content([]) == HEADER
    assert to_img.generate_preview_content(cropped_images=()) == HEADER


@pytest.mark.parametrize(
    "paths, snippet_before",
    [
        (["img/img1_slide2.gif"], []),
        (["img/img2_slide1.gif", "img/img1_slide1.gif"], [1]),
        (["img1_slide1.gif", "other/img1_slide1.gif"], [0, 1]),
        (["img/IMG1_SLIDE1.GIF", "img/img1_slide1.gif.bak", "img/img1_slide1.gif/x"], []),
        (["img/img11_slide1.gif", "img/ximg1_slide1.gif"], []),
    ],
)
def test_layout_snippet_only_before_img1_slide1(to_img, paths, snippet_before):
    content = to_img.generate_preview_content(paths)
    expected = list(HEADER)
    for position, path in enumerate(paths):
        if position in snippet_before:
            expected.append(SNIPPET)
        expected += image_entries(pathlib.PurePosixPath(path).name, path)
    assert content == expected
    assert len(content) == 2 + 9 * len(paths) + len(snippet_before)


@pytest.mark.parametrize(
    "path, base_name, normalized",
    [
        ("C:\\out\\img\\img3_slide2.gif", "img3_slide2.gif", "C:/out/img/img3_slide2.gif"),
        ("./img/img3_slide2.gif", "img3_slide2.gif", "./img/img3_slide2.gif"),
        ("..\\\\a\\img4_slide9.gif", "img4_slide9.gif", "..//a/img4_slide9.gif"),
        ("img\\img1_slide1.gif", "img1_slide1.gif", "img/img1_slide1.gif"),
        ("plain.gif", "plain.gif", "plain.gif"),
    ],
)
def test_backslashes_become_slashes_in_both_references(to_img, path, base_name, normalized):
    content = to_img.generate_preview_content([path])
    entries = content[-9:]
    assert entries == image_entries(base_name, normalized)
    assert not any("\\" in entry for entry in content)


def test_any_iterable_is_accepted(to_img):
    paths = ["img\\img1_slide1.gif", "img\\img2_slide3.gif"]
    assert "\n".join(to_img.generate_preview_content(iter(paths))) == WORKED_EXAMPLE
    assert "\n".join(to_img.generate_preview_content(p for p in paths)) == WORKED_EXAMPLE
    assert to_img.generate_preview_content({"a/b.gif": 1}) == HEADER + image_entries("b.gif", "a/b.gif")


def test_each_call_returns_a_new_list(to_img):
    first = to_img.generate_preview_content([])
    first.append("x")
    assert to_img.generate_preview_content([]) == HEADER


def test_errors_from_the_input_propagate(to_img):
    def failing():
        yield "a/b.gif"
        raise OSError("disk gone")

    with pytest.raises(OSError, match="disk gone"):
        to_img.generate_preview_content(failing())
    with pytest.raises(AttributeError, match="'int' object has no attribute 'replace'"):
        to_img.generate_preview_content([1])
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        to_img.generate_preview_content(5)


def test_path_reached_through_the_module_globals(to_img, monkeypatch):
    made = []

    class RecordingPath(pathlib.PurePosixPath):
        def __new__(cls, *args):
            made.append(args)
            return super().__new__(cls, *args)

        @property
        def name(self):
            return "img1_slide1.gif"

    monkeypatch.setattr(to_img, "Path", RecordingPath)
    content = to_img.generate_preview_content(["x\\y.gif", "z.gif"])
    assert made == [("x/y.gif",), ("z.gif",)]
    # The fake's base name decides both the headings and the snippet.
    assert content == HEADER + [SNIPPET] + image_entries("img1_slide1.gif", "x/y.gif") + [SNIPPET] + image_entries(
        "img1_slide1.gif", "z.gif"
    )


class Shouting(str):
    def __format__(self, spec):
        return self.upper()


@pytest.mark.parametrize("name", [
    "img1_slide2.gif",  # ASCII into ASCII
    "café_slide2.gif",  # Latin-1 into ASCII
    "圖一_slide2.gif",  # two-byte characters widen the ASCII text around them
    "🎉_slide2.gif",  # four-byte characters too
])
def test_entries_are_the_f_strings_for_names_of_any_width(to_img, name):
    content = to_img.generate_preview_content([f"img/{name}"])
    assert content[2:4] == [f"#### {name}", f"`![{name}](img/{name})`"]
    assert content[7] == f"![{name}](img/{name})"


def test_a_value_formats_itself_as_in_an_f_string(to_img, monkeypatch):
    class NamedPath:
        def __init__(self, text):
            self.name = Shouting("loud.gif")

    monkeypatch.setattr(to_img, "Path", NamedPath)
    assert to_img.generate_preview_content(["img/loud.gif"])[2] == f"#### {Shouting('loud.gif')}" == "#### LOUD.GIF"
