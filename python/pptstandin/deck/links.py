"""What a deck points to outside itself, and copies of it that point nowhere.

A .pptx may link content instead of holding it: a relationship with
``TargetMode="External"`` names a picture, an OLE object, a video or a chart's
data at a ``file:`` path or a network address, an SVG picture may name
images or style sheets by URL, and a VML drawing (the pictures of legacy OLE
objects and controls) may name its pictures by URL (``src``, ``o:href``). Drawing such a deck as it is would fetch
addresses of the user's network or copy the user's files into the slide.

So by default nothing outside the deck is followed. The ``ZANDREL_EXTERNAL_LINKS``
setting says otherwise:

- ``off`` (the default): every external relationship is dropped and every
  outside reference of an SVG or VML part removed;
- ``local``: links to local files (``file:`` without a host, or a plain path,
  relative paths taken from the deck's own folder) are followed, as PowerPoint
  does; network addresses (``http:``, ``ftp:``, ``file://host/``, ``\\\\host``,
  any other scheme) still never are. References inside SVG pictures and VML
  drawings never are.

:func:`read_links` reads a package's relationships, SVG and VML parts (with a
parser that neither loads DTDs nor resolves entities nor reaches the network)
and tells, per slide, what will not be drawn. :meth:`DeckLinks.write_copy`
writes the copy LibreOffice is given; :func:`unlink_parsed` does the same to
the deck python-pptx parsed, for the built-in renderer.
"""

from __future__ import annotations

import io
import logging
import os
import posixpath
import re
import stat
import warnings
import zipfile
import zlib
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any
from urllib.parse import unquote, urlsplit

from lxml import etree

from pptstandin.errors import DeckError
from pptstandin.settings import LOCAL

log = logging.getLogger("hollex.pptstandin")


#: Largest relationships or SVG part read; a larger one is dropped from the copy.
MAX_PART_BYTES = 64 * 1024**2
#: Largest total the copy may inflate to.
MAX_COPY_INFLATED = 2 * 1024**3
#: Largest linked file read for the built-in renderer.
MAX_LINKED_FILE_BYTES = 256 * 1024**2

NOT_FOLLOWED = "external links are not followed"
NETWORK_NOT_FOLLOWED = "network links are not followed"
SVG_NOT_FOLLOWED = "links in SVG pictures are not followed"
VML_NOT_FOLLOWED = "links in VML drawings are not followed"
NOT_A_FILE = "the linked file is missing or not a regular file"

_RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
_R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
_A_BLIP = "{http://schemas.openxmlformats.org/drawingml/2006/main}blip"
_EMPTY_RELS = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{_RELS_NS}"/>'.encode()
_EMPTY_SVG = b'<svg xmlns="http://www.w3.org/2000/svg"/>'
_EMPTY_VML = b'<xml xmlns:v="urn:schemas-microsoft-com:vml"/>'

# What a linked target is called in a warning, by the last word of its relationship type.
_NOUNS = {
    "image": "picture",
    "oleObject": "OLE object",
    "package": "embedded object",
    "video": "video",
    "audio": "sound",
    "media": "media",
    "chart": "chart",
    "diagramData": "SmartArt data",
    "font": "font",
}
# Relationships never followed from a slide when finding what the slide shows.
_NOT_SHOWN = {"slide", "notesSlide", "notesMaster", "handoutMaster", "presentation"}
# Attributes whose value is a reference (any namespace): href, xlink:href, src, xml:base, ...
_REFERENCE_ATTRS = {"href", "src", "base", "data", "codebase", "background", "lowsrc", "dynsrc", "poster", "action"}
# VML elements whose reference is a picture drawn (an href elsewhere in VML is a hyperlink).
_VML_PICTURES = {"imagedata", "fill", "stroke", "image"}
_SELF_CONTAINED = re.compile(r"data:image/(png|jpe?g|gif|bmp|webp)[;,]", re.IGNORECASE)
_CSS_URL = re.compile(r"url\(\s*(['\"]?)(.*?)\1\s*\)", re.IGNORECASE | re.DOTALL)
_CSS_IMPORT = re.compile(r"@import[^;]*;?", re.IGNORECASE)
_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")

_PARSER_OPTIONS = dict(resolve_entities=False, no_network=True, load_dtd=False, huge_tree=False)


def local_path(target: str, deck_folder: Path) -> Path | None:
    """The local file a link target names, or None when it names anything else (a network address).

    ``file:`` URLs without a host (or with ``localhost``) and plain paths are
    local; a relative path is taken from ``deck_folder``. ``\\\\host\\share``,
    ``//host/share`` and ``file://host/...`` are network paths.
    """
    target = target.strip()
    if not target or target.startswith(("\\\\", "//")):
        return None
    if _SCHEME.match(target) and not re.match(r"^[A-Za-z]:[\\/]", target):
        parts = urlsplit(target)
        if parts.scheme.lower() != "file" or parts.netloc.lower() not in ("", "localhost"):
            return None
        named = unquote(parts.path)
        if named.startswith("//"):
            return None
        return Path(named)
    path = Path(unquote(target.replace("\\", "/")))
    return path if path.is_absolute() else deck_folder / path


def _shown_name(target: str) -> str:
    """The last part of a link target, as a log line may show it (printable, at most 80 characters)."""
    name = unquote(target.replace("\\", "/").rstrip("/").rsplit("/", 1)[-1].split("?", 1)[0]) or target
    return "".join(c if c.isprintable() else "?" for c in name[:80])


@dataclass
class _Link:
    """One outside reference: where it is, what it is, what becomes of it."""

    part: str  # the part that holds it ("/ppt/slides/slide1.xml")
    noun: str
    target: str
    where: str = ""  # " in SVG picture 'image2.svg'"
    follow_as: str | None = None  # the absolute file: URL it is followed at, or None when dropped
    reason: str | None = None  # why it is not followed (None when it is)

    def message(self) -> str:
        return f"linked {self.noun} '{_shown_name(self.target)}'{self.where} not drawn: {self.reason}"


def _decide(link: _Link, policy: str, deck_folder: Path) -> _Link:
    local = local_path(link.target, deck_folder)
    if policy != LOCAL:
        link.reason = NOT_FOLLOWED
    elif local is None:
        link.reason = NETWORK_NOT_FOLLOWED
    elif not _regular_file(local):
        link.reason = NOT_A_FILE
    else:
        link.follow_as = local.absolute().as_uri()
    return link


def _regular_file(path: Path) -> bool:
    """Whether ``path`` is a regular file (a FIFO or a device would hang or flood whoever reads it)."""
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except (OSError, ValueError):
        return False


def _is_external(rel: Any) -> bool:
    target = (rel.get("Target") or "").strip()
    return (
        (rel.get("TargetMode") or "").strip().lower() == "external"
        or bool(_SCHEME.match(target))
        or target.startswith(("\\\\", "//"))
    )


def _source_of(rels_name: str) -> str | None:
    """The part a relationships part belongs to: "ppt/slides/_rels/slide1.xml.rels" -> "/ppt/slides/slide1.xml"."""
    folder, _, name = rels_name.rpartition("/")
    if not name.lower().endswith(".rels") or not (folder == "_rels" or folder.endswith("/_rels")):
        return None
    base = folder[: -len("_rels")].rstrip("/")
    return "/" + posixpath.join(base, name[: -len(".rels")]).lstrip("/")


def _resolve(source: str, target: str) -> str:
    if target.startswith("/"):
        return posixpath.normpath(target)
    return posixpath.normpath(posixpath.join(posixpath.dirname(source), unquote(target)))


def _reltype_word(rel: Any) -> str:
    return (rel.get("Type") or "").rstrip("/").rsplit("/", 1)[-1]


def _parse(data: bytes) -> Any:
    return etree.fromstring(data, etree.XMLParser(**_PARSER_OPTIONS))


def _read_member(archive: zipfile.ZipFile, info: zipfile.ZipInfo, limit: int) -> bytes | None:
    """The inflated bytes of one entry, or None when it inflates past ``limit``."""
    with archive.open(info) as stream:
        data = stream.read(limit + 1)
    return None if len(data) > limit else data


def _svg_reference(value: str) -> bool:
    """Whether an attribute value used as a reference points outside the SVG."""
    value = value.strip()
    return bool(value) and not value.startswith("#") and not _SELF_CONTAINED.match(value)


def _css_outside(text: str) -> list[str]:
    refs = [m.group(2) for m in _CSS_URL.finditer(text) if _svg_reference(m.group(2))]
    refs += [m.group(0) for m in _CSS_IMPORT.finditer(text)]
    return refs


class _Svg:
    """One SVG part: its outside references, and its text with them removed."""

    KIND = "SVG picture"
    NOUN = "image"
    EMPTY = _EMPTY_SVG
    NEVER_FOLLOWED = SVG_NOT_FOLLOWED
    ATTRIBUTES = _REFERENCE_ATTRS

    def __init__(self, name: str, data: bytes | None, policy: str, deck_folder: Path) -> None:
        self.name = name
        self.links: list[_Link] = []
        self.unreadable = False
        self.rewritten: bytes | None = None
        part = "/" + name
        picture = posixpath.basename(name)
        root, changed = self._read(data)
        if root is None:
            self.unreadable = True
            self.rewritten = self.EMPTY
            return
        changed = changed or bool(root.getroottree().docinfo.doctype)

        def note(ref: str, shown: bool = True) -> None:
            # Never followed, whatever the policy: the part has no folder
            # of its own that a relative reference could start from.
            if not shown:
                return
            link = _decide(_Link(part, self.NOUN, ref, f" in {self.KIND} '{picture}'"), policy, deck_folder)
            link.follow_as = None
            link.reason = link.reason or self.NEVER_FOLLOWED
            self.links.append(link)

        for element in list(root.iter()):
            if not isinstance(element.tag, str):  # comments, processing instructions
                if isinstance(element, etree._ProcessingInstruction):
                    element.getparent().remove(element)
                    changed = True
                continue
            for attr, value in list(element.attrib.items()):
                local = etree.QName(attr).localname
                if local in self.ATTRIBUTES and _svg_reference(value):
                    note(value, self._drawn(element, local))
                    del element.attrib[attr]
                    changed = True
                elif "url(" in value.lower() or "@import" in value.lower():
                    refs = _css_outside(value)
                    if refs:
                        for ref in refs:
                            note(ref)
                        element.set(attr, _CSS_IMPORT.sub("", _CSS_URL.sub(self._css_url, value)))
                        changed = True
            if element.text and etree.QName(element).localname == "style":
                refs = _css_outside(element.text)
                if refs:
                    for ref in refs:
                        note(ref)
                    element.text = _CSS_IMPORT.sub("", _CSS_URL.sub(self._css_url, element.text))
                    changed = True
        if changed:
            self.rewritten = etree.tostring(root, xml_declaration=True, encoding="UTF-8")

    @staticmethod
    def _read(data: bytes | None) -> tuple[Any, bool]:
        """The part's tree (None when unreadable), and whether it must be written again regardless."""
        try:
            return (_parse(data) if data is not None else None), False
        except etree.XMLSyntaxError:
            return None, False

    @staticmethod
    def _drawn(element: Any, attribute: str) -> bool:
        """Whether what ``attribute`` of ``element`` names would be drawn (else it is dropped unsaid)."""
        return True

    @staticmethod
    def _css_url(match: re.Match) -> str:
        return match.group(0) if not _svg_reference(match.group(2)) else "none"


class _Vml(_Svg):
    """One VML drawing: its outside references, and its text with them removed.

    VML written by Office programs is often not well-formed (``<br>`` left
    open); LibreOffice reads it leniently. It is read leniently here too, and
    a drawing that needed mending is always written again, as it was read:
    what LibreOffice is given is then exactly what was checked.
    """

    KIND = "VML drawing"
    NOUN = "picture"
    EMPTY = _EMPTY_VML
    NEVER_FOLLOWED = VML_NOT_FOLLOWED
    ATTRIBUTES = _REFERENCE_ATTRS | {"althref"}

    @staticmethod
    def _read(data: bytes | None) -> tuple[Any, bool]:
        if data is None:
            return None, False
        parser = etree.XMLParser(recover=True, **_PARSER_OPTIONS)
        try:
            root = etree.fromstring(data, parser)
        except etree.XMLSyntaxError:
            return None, False
        return root, len(parser.error_log) > 0

    @staticmethod
    def _drawn(element: Any, attribute: str) -> bool:
        return etree.QName(element).localname in _VML_PICTURES


@dataclass
class DeckLinks:
    """The outside references of one package, and what is done with them."""

    policy: str
    deck_folder: Path
    # relationships part name -> (rewritten bytes or None when unchanged)
    rels_rewrites: dict[str, bytes] = field(default_factory=dict)
    # SVG or VML part name -> its rewritten bytes
    drawing_rewrites: dict[str, bytes] = field(default_factory=dict)
    # part -> links held by that part (its relationships, or the SVG itself)
    links_of: dict[str, list[_Link]] = field(default_factory=lambda: defaultdict(list))
    # part -> parts it relates to internally, with the relationship's type word
    edges: dict[str, list[tuple[str, str]]] = field(default_factory=lambda: defaultdict(list))

    @property
    def needs_copy(self) -> bool:
        """Whether the package must be rewritten before anything draws it."""
        return bool(self.rels_rewrites or self.drawing_rewrites)

    def messages_for(self, slide_part: str) -> list[str]:
        """The warnings (without "slide N: ") for what the slide at ``slide_part`` loses."""
        seen, stack, messages, targets = {slide_part}, [slide_part], [], set()
        while stack:
            part = stack.pop()
            for link in self.links_of.get(part, []):
                # A video names its file twice (as video and as media): one line for it.
                if link.reason and (link.target, link.where) not in targets:
                    targets.add((link.target, link.where))
                    messages.append(link.message())
            is_master = "/slideMasters/" in part
            for target, word in self.edges.get(part, []):
                if word in _NOT_SHOWN or (is_master and word == "slideLayout") or target in seen:
                    continue
                seen.add(target)
                stack.append(target)
        return messages

    def _read_rels(self, name: str, data: bytes | None) -> None:
        """Note the links of one relationships part, and its rewrite when it has any."""
        source = _source_of(name) or "/" + name
        try:
            root = _parse(data) if data is not None else None
        except etree.XMLSyntaxError:
            root = None
        if root is None:
            self.rels_rewrites[name] = _EMPTY_RELS
            return
        changed = bool(root.getroottree().docinfo.doctype)
        for rel in list(root):
            if not isinstance(rel.tag, str):
                continue
            word = _reltype_word(rel)
            target = rel.get("Target") or ""
            if not _is_external(rel):
                self.edges[source].append((_resolve(source, target), word))
                continue
            changed = True
            noun = "chart data" if "/charts/" in source else _NOUNS.get(word, "content")
            link = _decide(_Link(source, noun, target), self.policy, self.deck_folder)
            if word != "hyperlink":  # a hyperlink is never drawn; it is only dropped
                self.links_of[source].append(link)
            if link.follow_as is not None and word != "hyperlink":
                rel.set("Target", link.follow_as)
                rel.set("TargetMode", "External")
            else:
                root.remove(rel)
        if changed:
            self.rels_rewrites[name] = etree.tostring(root, xml_declaration=True, encoding="UTF-8", standalone=True)

    def _note_drawing(self, drawing: _Svg) -> None:
        """Note the links of one SVG or VML part, and its rewrite when it has any."""
        self.links_of["/" + drawing.name].extend(drawing.links)
        if drawing.unreadable:
            log.debug(f"{drawing.KIND} part '{drawing.name}' is not readable; it is left empty")
        if drawing.rewritten is not None:
            self.drawing_rewrites[drawing.name] = drawing.rewritten

    def write_copy(self, source: Path, destination: Path) -> None:
        """Write the package at ``source`` to ``destination`` with its outside references neutralised."""
        budget = MAX_COPY_INFLATED
        try:
            with zipfile.ZipFile(source) as archive, zipfile.ZipFile(
                destination, "w", zipfile.ZIP_DEFLATED
            ) as out, warnings.catch_warnings():
                warnings.simplefilter("ignore")  # duplicate names are copied as they are
                for info in archive.infolist():
                    if info.is_dir():
                        continue
                    replacement = self.rels_rewrites.get(info.filename, self.drawing_rewrites.get(info.filename))
                    entry = zipfile.ZipInfo(info.filename, date_time=info.date_time)
                    entry.compress_type = zipfile.ZIP_DEFLATED
                    if replacement is not None:
                        out.writestr(entry, replacement)
                        continue
                    with archive.open(info) as src, out.open(entry, "w", force_zip64=True) as dst:
                        while chunk := src.read(1024 * 1024):
                            budget -= len(chunk)
                            if budget < 0:
                                raise DeckError(
                                    f"Cannot open presentation '{source.name}': its parts inflate past "
                                    f"{MAX_COPY_INFLATED // 1024**3} GiB"
                                )
                            dst.write(chunk)
        except (zipfile.BadZipFile, NotImplementedError, EOFError, RuntimeError) as exc:
            raise DeckError(f"Cannot open presentation '{source.name}': {exc}") from exc


def read_links(path: Path, policy: str, deck_folder: Path | None = None) -> DeckLinks:
    """Read the relationships, SVG and VML parts of the package at ``path``.

    ``deck_folder`` is where relative link targets start (the deck's own
    folder, by default the package's). A part that cannot be read is treated
    as one that reaches outside: it is emptied in the copy.
    """
    links = DeckLinks(policy, Path(deck_folder or Path(path).absolute().parent))
    try:
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            types = _content_types(archive, infos)
            svg_names = _part_names(infos, types, (".svg", ".svgz"), "svg")
            vml_names = _part_names(infos, types, (".vml",), "vmldrawing")
            for info in infos:
                lowered = info.filename.lower()
                if lowered.endswith(".rels"):
                    links._read_rels(info.filename, _read_member(archive, info, MAX_PART_BYTES))
                    continue
                if info.filename in vml_names:
                    links._note_drawing(_Vml(info.filename, _read_member(archive, info, MAX_PART_BYTES),
                                             policy, links.deck_folder))
                    continue
                data = None
                if info.filename not in svg_names and not lowered.endswith(".xml"):
                    # LibreOffice tells a picture's format from its bytes, not its name.
                    data = _sniffed_svg(archive, info)
                    if data is None:
                        continue
                if data is not None or info.filename in svg_names:
                    if data is None:
                        data = _read_member(archive, info, MAX_PART_BYTES)
                    links._note_drawing(_Svg(info.filename, data, policy, links.deck_folder))
            # A VML drawing is found by the relationship that names it, whatever its name.
            related = {target[1:] for edges in links.edges.values() for target, word in edges if word == "vmlDrawing"}
            by_name = {info.filename: info for info in infos}
            for name in sorted(related - vml_names):
                if name in by_name and name not in links.drawing_rewrites:
                    links._note_drawing(_Vml(name, _read_member(archive, by_name[name], MAX_PART_BYTES),
                                             policy, links.deck_folder))
    except (zipfile.BadZipFile, NotImplementedError, EOFError, RuntimeError, OSError) as exc:
        raise DeckError(f"Cannot open presentation '{Path(path).name}': {exc}") from exc
    return links


def _sniffed_svg(archive: zipfile.ZipFile, info: zipfile.ZipInfo) -> bytes | None:
    """The SVG text of a part that holds SVG under another name (gzipped or not), else None."""
    with archive.open(info) as stream:
        head = stream.read(4096)
    if head[:2] == b"\x1f\x8b":  # gzip: an .svgz
        data = _read_member(archive, info, MAX_PART_BYTES)
        try:
            inflater = zlib.decompressobj(zlib.MAX_WBITS | 16)
            text = inflater.decompress(data or b"", MAX_PART_BYTES + 1)
        except zlib.error:
            return None
        if b"<svg" not in text[:4096].lower():
            return None
        return text if len(text) <= MAX_PART_BYTES else b""  # too large: emptied
    if head.lstrip(b"\xef\xbb\xbf \t\r\n")[:1] == b"<" and b"<svg" in head.lower():
        return _read_member(archive, info, MAX_PART_BYTES) or b""
    return None


def _content_types(archive: zipfile.ZipFile, infos: list[zipfile.ZipInfo]) -> list[Any]:
    """The Default and Override elements of the package's content types (none when unreadable)."""
    types = next((info for info in infos if info.filename == "[Content_Types].xml"), None)
    if types is None:
        return []
    try:
        root = _parse(_read_member(archive, types, MAX_PART_BYTES) or b"")
    except etree.XMLSyntaxError:
        return []
    return [element for element in root if isinstance(element.tag, str)]


def _part_names(infos: list[zipfile.ZipInfo], types: list[Any], extensions: tuple[str, ...], word: str) -> set[str]:
    """Entries of one kind: by their extension, or by a content type the package declares with ``word`` in it."""
    names = {info.filename for info in infos if info.filename.lower().endswith(extensions)}
    declared = set()
    for element in types:
        if word not in (element.get("ContentType") or "").lower():
            continue
        if element.get("PartName"):
            names.add(element.get("PartName").lstrip("/"))
        if element.get("Extension"):
            declared.add("." + element.get("Extension").lower())
    return names | {info.filename for info in infos if os.path.splitext(info.filename)[1].lower() in declared}




def read_linked_file(path: Path, limit: int = MAX_LINKED_FILE_BYTES) -> bytes | None:
    """The bytes of a linked regular file, or None (missing, not a regular file, too large).

    What the path names is looked at before it is opened, so a FIFO, device or
    socket is never opened at all (its other end would see a reader); the open
    itself does not wait, and the open handle is checked again to be that same
    regular file, in case the name was changed in between.
    """
    try:
        seen = os.stat(path)
    except (OSError, ValueError):
        return None
    if not stat.S_ISREG(seen.st_mode) or seen.st_size > limit:
        return None
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return None
    with open(fd, "rb") as handle:
        info = os.fstat(fd)
        same = (info.st_dev, info.st_ino) == (seen.st_dev, seen.st_ino)
        if not same or not stat.S_ISREG(info.st_mode) or info.st_size > limit:
            return None
        data = handle.read(limit + 1)
    return data if len(data) <= limit else None


def unlink_parsed(prs: Any, links: DeckLinks) -> None:
    """Make the deck python-pptx parsed point nowhere outside, as the copy for LibreOffice does.

    Linked pictures that the policy follows are read here (regular files
    only, bounded) and embedded in the parsed deck; every other reference
    to an external relationship is removed (a picture left with nothing to
    show loses its blip, so it is simply not drawn).
    """
    seen = set()
    parts = [prs.part]
    while parts:
        part = parts.pop()
        if id(part) in seen:
            continue
        seen.add(id(part))
        for rid, rel in list(part.rels.items()):
            if not rel.is_external:
                parts.append(rel.target_part)
                continue
            _unlink_rel(part, rid, rel, links)


def _unlink_rel(part: Any, rid: str, rel: Any, links: DeckLinks) -> None:
    element = getattr(part, "_element", None)
    if element is None:
        return
    new_rid = None
    if links.policy == LOCAL and rel.reltype.endswith("/image"):
        local = local_path(rel.target_ref, links.deck_folder)
        data = read_linked_file(local) if local is not None else None
        if data is not None:
            try:
                _, new_rid = part.get_or_add_image_part(io.BytesIO(data))
            except Exception:  # not a picture python-pptx can take
                new_rid = None
    for attr in (f"{{{_R_NS}}}link", f"{{{_R_NS}}}id", f"{{{_R_NS}}}embed"):
        for holder in [item for item in element.iter() if isinstance(item.tag, str) and item.get(attr) == rid]:
            if new_rid is not None and holder.tag == _A_BLIP:
                holder.set(f"{{{_R_NS}}}embed", new_rid)
                holder.attrib.pop(f"{{{_R_NS}}}link", None)
                continue
            del holder.attrib[attr]
            if holder.tag == _A_BLIP and holder.get(f"{{{_R_NS}}}embed") is None:
                holder.getparent().remove(holder)


__all__ = [
    "DeckLinks",
    "local_path",
    "read_links",
    "read_linked_file",
    "unlink_parsed",
]
