"""Pictures as a blip fill shows them: cut to its source rectangle."""

from pptstandin.builtin.ooxml.xml import child


def source_cropped(picture, blip_fill):
    """``picture`` cut to its blipFill's a:srcRect (each edge moved inward by thousandths of a
    percent of the picture's size); a rectangle that would leave nothing is ignored."""
    src = child(blip_fill, "srcRect")
    if src is None:
        return picture
    w, h = picture.size
    left, top, right, bottom = (int(src.get(k, "0")) / 100000 for k in ("l", "t", "r", "b"))
    crop = (round(w * left), round(h * top), round(w * (1 - right)), round(h * (1 - bottom)))
    if crop != (0, 0, w, h) and crop[2] > crop[0] and crop[3] > crop[1]:
        return picture.crop(crop)
    return picture
