"""PDF pages drawn by PDFium: the pages of LibreOffice's PDF of a deck."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from PIL import Image


def rasterise(pdf: Any, index: int, width: int, height: int) -> Image.Image:
    """Page ``index`` (from 0) of an open pypdfium2 document as an RGB image of width x height."""
    import pypdfium2 as pdfium
    import pypdfium2.raw as pdfium_c

    page = pdf[index]
    try:
        bitmap = pdfium.PdfBitmap.new_native(width, height, pdfium_c.FPDFBitmap_BGR, rev_byteorder=True)
        bitmap.fill_rect((255, 255, 255, 255), 0, 0, width, height)
        # Both dimensions are given: the page is scaled to exactly this box.
        pdfium_c.FPDF_RenderPageBitmap(
            bitmap, page, 0, 0, width, height, 0,
            pdfium_c.FPDF_ANNOT | pdfium_c.FPDF_REVERSE_BYTE_ORDER,
        )
        image = bitmap.to_pil()
        if image.mode != "RGB":
            image = image.convert("RGB")
        image.load()
        return image
    finally:
        page.close()


class PdfPages:
    """The pages of a PDF, drawn by PDFium."""

    def __init__(self, path: str) -> None:
        import pypdfium2 as pdfium

        self._pdf = pdfium.PdfDocument(path)

    def draw(self, index: int, width: int, height: int) -> tuple[Image.Image, bytes]:
        return rasterise(self._pdf, index, width, height), b""
