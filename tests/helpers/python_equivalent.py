"""The `to-img` conversion written as plain Python, kept with the tests.

This file is not part of the package and is never shipped: it is the yardstick
that bench/bench_vs_python.py times the compiled `zandrel.to_img` against, and
the plain Python that tests/test_python_parity.py compares the module with.
It follows the module's behaviour line for line (same names in the module
namespace, same call order, same messages, same error handling), so that with
the same fakes behind every outside call both do the same work.

Like the compiled module, every function here reaches `Path`, `Presentation`,
`Image`, `comtypes`, `fileIO`, `log`, ... through the module globals, so a
benchmark can patch them the same way (`python_equivalent.Presentation = Fake`).
The module's own steps (saving a cut through a name beside it, collecting
each slide's garbage) reach `os` and `gc` through private names instead, as
the module does not go through its globals for them. `cmd_to_img` is the
click command, declared as the module declares it; the benchmark does not
time it.
"""

import gc as _gc
import os
import os as _os
import sys
from pathlib import Path

import click
import comtypes.client
from PIL import Image
from pptx import Presentation

if sys.stdout.encoding.lower() != "utf-8":
    sys.stdout.reconfigure(encoding="utf-8")
if sys.stderr.encoding.lower() != "utf-8":
    sys.stderr.reconfigure(encoding="utf-8")

from hollex import app_logging, fileIO  # noqa: E402

log = app_logging.lazy_logger("ToImg")


def save_cut(cropped_img, final_crop_img):
    """cropped_img.save(final_crop_img), through a fresh name beside it that
    then replaces the final name: never written through a link there, never
    left half-written."""
    save = cropped_img.save  # found first, before the name beside is chosen
    if not isinstance(final_crop_img, str):
        save(final_crop_img)
        return
    separators = "\\/:" if _os.name == "nt" else "/"
    split = max(final_crop_img.rfind(sep) for sep in separators) + 1
    head, name = final_crop_img[:split], final_crop_img[split:]
    while True:
        # Hidden and unlike any cut's name (".img3_slide2.gif.1f2e3d4c.gif"), in
        # the same folder so that the move is a rename, ending in ".gif" so that
        # the format still follows from the name. A name no file can have (a NUL
        # in it) is free; its save fails as a save there fails.
        beside = f"{head}.{name}.{_os.urandom(4).hex()}.gif"
        if not _os.path.lexists(beside):
            break
    try:
        save(beside)
        _os.replace(beside, final_crop_img)
    except BaseException:
        try:
            _os.unlink(beside)
        except (OSError, ValueError):  # nothing there, or a name no file can have
            pass
        raise


def crop_slide_targets(full_slide_png, targets, output_dir, padding, start_img_idx, slide_idx, logger=None):
    """
    使用 Pillow 讀取簡報投影片全圖，並根據比例動態裁切所有目標區域。
    """
    logger = logger or log
    cropped_images = []
    try:
        img = Image.open(full_slide_png)
        img_w, img_h = img.size
    except Exception as e:
        logger.error(f"❌ 無法讀取投影片圖片 {full_slide_png}: {e}")
        return cropped_images, start_img_idx

    current_idx = start_img_idx
    for r_idx, target in enumerate(targets, 1):
        left_r, top_r, width_r, height_r, shape_idx = target
        final_crop_img = str(Path(output_dir) / f"img{current_idx}_slide{slide_idx}.gif")
        current_idx += 1

        x1 = max(0, int(left_r * img_w) - padding)
        y1 = max(0, int(top_r * img_h) - padding)
        x2 = min(img_w, int((left_r + width_r) * img_w) + padding)
        y2 = min(img_h, int((top_r + height_r) * img_h) + padding)
        if x1 > x2:
            x1, x2 = x2, x1
        if y1 > y2:
            y1, y2 = y2, y1
        x1 = max(0, x1)
        y1 = max(0, y1)
        x2 = min(img_w, x2)
        y2 = min(img_h, y2)

        try:
            if x1 >= x2 or y1 >= y2:
                raise ValueError(f"region ({x1}, {y1}, {x2}, {y2}) has no area on the {img_w}x{img_h} slide image "
                                 "(the marker lies off the slide, or its edges meet after the padding)")
            cropped_img = img.crop((x1, y1, x2, y2))
            save_cut(cropped_img, final_crop_img)
            cropped_images.append(final_crop_img)
            logger.info(f"🎉 【第 {slide_idx} 頁區域 {r_idx} 裁切成功】已儲存為: {final_crop_img}")
        except Exception as e:
            logger.error(f"❌ 裁切第 {slide_idx} 頁區域 {r_idx} 時發生錯誤: {e}")

    return cropped_images, current_idx


def generate_preview_content(cropped_images):
    """
    產生 markdown 預覽文件內容的列表。
    """
    preview_content = [
        "# Image Previous Preview\n",
        "本文件由 `to_img` 自動產生，供快速預覽所有產出的裁剪影像檔案。\n",
    ]
    code_block = (
        "```markdown\n"
        '<div style="margin:0 30px ; display: flex; justify-content: space-between; '
        'align-items: flex-start; gap: 20px; margin-bottom: 5px;" markdown="1">\n'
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
    for img_path in cropped_images:
        normalized_path = img_path.replace("\\", "/")
        base_name = Path(normalized_path).name
        if base_name == "img1_slide1.gif":
            preview_content.append(code_block)
        preview_content.append(f"#### {base_name}")
        preview_content.append(f"`![{base_name}]({normalized_path})`")
        preview_content.append("")
        preview_content.append('<div style="width: 50%;" markdown="1">')
        preview_content.append("")
        preview_content.append(f"![{base_name}]({normalized_path})")
        preview_content.append("")
        preview_content.append("</div>")
        preview_content.append("")
    return preview_content


DEFAULT_YAML_CONTENT = """config:
  target_slides: "all"
  search_keyword: "crop_region"
  output_dir: "./img"
  scale_width: 4800
  padding: -40
"""


class _SlideCollector:
    """After each slide of the run, the young generations are collected
    (gc.collect(1)) when the collector is enabled at that moment and the slide
    made enough to reach the young generation's threshold: the young
    generation is past it, or the automatic collector has moved objects on to
    the middle generation since the last check. python-pptx's parsed parts
    refer to one another, so a parsed deck is freed only by the collector.
    The collector is never switched on or off here."""

    def __init__(self):
        self.threshold = None  # of the young generation, read at the first check
        self.young_collections = _gc.get_count()[1]

    def after_slide(self):
        if not _gc.isenabled():
            return
        if self.threshold is None:
            self.threshold = _gc.get_threshold()[0]
        counts = _gc.get_count()
        young, young_collections = counts[0], counts[1]
        if young_collections > self.young_collections or young >= self.threshold:
            _gc.collect(1)
            young_collections = _gc.get_count()[1]
        self.young_collections = young_collections


class ToImgApp:
    def __init__(self, config_dict):
        self.config = config_dict.get("config", {})
        self.target_slides = self.config.get("target_slides", "all")
        self.search_keyword = self.config.get("search_keyword", "crop_region")
        self.output_dir = self.config.get("output_dir", "./img")
        self.scale_width = self.config.get("scale_width", 4800)
        self.padding = self.config.get("padding", -40)

    def parse_slide_indices(self, target_str, total_slides):
        """
        解析投影片頁面輸入，例如:
        - "all" -> 包含所有投影片頁碼: [1, 2, ..., total_slides]
        - "1,2,4" -> 包含特定投影片頁碼: [1, 2, 4]
        - "3" -> 包含單一投影片頁碼: [3]
        頁碼均為 1-indexed
        """
        if isinstance(target_str, int):
            return [target_str] if 1 <= target_str <= total_slides else []

        target_str = str(target_str).strip().lower()
        if target_str == "all":
            return list(range(1, total_slides + 1))

        indices = []
        parts = target_str.split(",")
        for part in parts:
            part = part.strip()
            if not part:
                continue
            try:
                val = int(part)
            except ValueError:
                log.warning(f"⚠️ 無法解析的頁碼格式: '{part}'，已略過。")
                continue
            if 1 <= val <= total_slides:
                indices.append(val)
            else:
                log.warning(f"⚠️ 頁碼 {val} 超出投影片總頁數範圍 (1~{total_slides})，已略過。")
        return sorted(set(indices))

    def get_target_shapes_bbox_ratios(self, pptx_path, slide_index, keyword):
        """
        2. 使用 python-pptx 尋找包含特定關鍵字的所有物件，並計算它們在投影片中的相對比例座標。
        """
        prs = Presentation(pptx_path)  # parsed afresh at every call: nothing is kept between slides
        slide = prs.slides[slide_index - 1]
        slide_width = prs.slide_width
        slide_height = prs.slide_height

        targets = []
        for idx, shape in enumerate(slide.shapes):
            # The text is fetched twice: python-pptx joins it afresh at each access.
            if shape.has_text_frame and shape.text_frame.text:
                if keyword in shape.text_frame.text:
                    left_ratio = shape.left / slide_width
                    top_ratio = shape.top / slide_height
                    width_ratio = shape.width / slide_width
                    height_ratio = shape.height / slide_height
                    targets.append((left_ratio, top_ratio, width_ratio, height_ratio, idx))

        if not targets:
            raise ValueError(f"在投影片中找不到任何包含關鍵字 '{keyword}' 的物件！")
        log.info(f"✅ 成功定位 {len(targets)} 個包含關鍵字 '{keyword}' 的目標物件！")
        return targets

    def export_slides_to_high_res_png(self, pptx_path, slide_indices, output_template):
        """
        1. 使用 Windows PowerPoint 將多個投影片頁面導出為高解析度圖片。
        在背景啟動一次 PowerPoint，批次處理以提升效能。
        """
        abs_pptx = str(Path(pptx_path).resolve())
        powerpoint = comtypes.client.CreateObject("Powerpoint.Application")
        powerpoint.Visible = 1
        deck = powerpoint.Presentations.Open(abs_pptx)
        exported_paths = {}
        try:
            for idx in slide_indices:
                slide = deck.Slides(idx)
                output_png = output_template.format(idx=idx)
                abs_output = str(Path(output_png).resolve())
                slide.Export(abs_output, "PNG", ScaleWidth=self.scale_width)
                exported_paths[idx] = output_png
                log.info(f"✅ 已將第 {idx} 頁簡報匯出為高解析度全圖: {output_png}")
        finally:
            deck.Close()
            powerpoint.Quit()
        return exported_paths

    def run(self):
        log.info("✅ 🚀 Starting ToImg process. Please select a PowerPoint file.")
        selected_files = fileIO.scan_and_select_files(
            "./", extensions=[".pptx"], recursive=False, label="簡報檔案", logger=log
        )
        if not selected_files:
            msg = "未選取任何有效簡報檔案，結束執行。"
            log.warning(f"⚠️ {msg}")
            return False, msg
        pptx_filename = selected_files[0][0]

        try:
            prs = Presentation(pptx_filename)
            total_slides = len(prs.slides)
            log.info(f"✅ 📊 簡報檔案共有 {total_slides} 頁")

            slide_indices = self.parse_slide_indices(self.target_slides, total_slides)
            if not slide_indices:
                msg = "沒有指定 any 有效的投影片頁碼，結束執行。"
                log.warning(f"⚠️ {msg}")
                return False, msg
            log.info(f"✅ 🎯 預計處理投影片頁碼: {slide_indices}")

            temp_template = "temp_full_slide_{idx}.png"
            fileIO.setup_output_dir(self.output_dir, logger=log)
            exported_files = self.export_slides_to_high_res_png(pptx_filename, slide_indices, temp_template)

            cropped_images = []
            global_img_idx = 1
            collector = _SlideCollector()  # the counts it starts from are read before the first slide
            for idx in slide_indices:
                log.info(f"✅ 正在處理第 {idx} 頁 ---")
                full_slide_png = exported_files.get(idx)
                if not full_slide_png or not Path(full_slide_png).exists():
                    log.warning(f"⚠️ 找不到第 {idx} 頁的簡報匯出圖片，略過該頁。")
                    collector.after_slide()
                    continue
                try:
                    targets = self.get_target_shapes_bbox_ratios(pptx_filename, idx, self.search_keyword)
                    new_crops, global_img_idx = crop_slide_targets(
                        full_slide_png=full_slide_png,
                        targets=targets,
                        output_dir=self.output_dir,
                        padding=self.padding,
                        start_img_idx=global_img_idx,
                        slide_idx=idx,
                        logger=log,
                    )
                    cropped_images.extend(new_crops)
                except Exception as e:
                    log.error(f"❌ 處理第 {idx} 頁時發生錯誤: {e}")
                finally:
                    if full_slide_png and Path(full_slide_png).exists():
                        Path(full_slide_png).unlink()
                collector.after_slide()  # after a slide that ran to its end (skipped ones too), not one that raised

            if cropped_images:
                preview_md_path = "img_previous.md"
                preview_content = generate_preview_content(cropped_images)
                fileIO.save_local_file_content(
                    preview_md_path, "\n".join(preview_content), label="預覽文件", logger=log
                )
                log.info(f"🎉 【預覽生成成功】已將影像連結寫入: {preview_md_path}")

            msg = f"ToImg executed successfully. Processed {global_img_idx - 1} target images."
            log.info(f"🎉 {msg}")
            return True, msg
        except Exception as e:
            msg = f"運行發生全域錯誤: {e}"
            log.error(f"❌ {msg}")
            return False, msg


def cmd_to_img(config, generate_config, debug):
    """Command entry point for ToImg"""
    is_debug = debug or os.environ.get("PYCLI_DEBUG") == "1"
    if is_debug:
        os.environ["PYCLI_DEBUG"] = "1"
        app_logging.setup_logging("Zandrel", debug=True, file=None)

    if generate_config:
        out_path = fileIO.save_yaml_template(DEFAULT_YAML_CONTENT, "config_to_img_template.yaml")
        click.echo(f"✅ Success! Template file created at: {out_path}")
        sys.exit(0)

    loaded_cfg = None
    if config is None:
        loaded_cfg = fileIO.load_yaml_string(DEFAULT_YAML_CONTENT, label="預設設定")
    else:
        if config == "":
            res_find = fileIO.find_files_with_extensions(
                "./", extensions=[".yaml", ".yml"], recursive=False, prefix="config"
            )
            files, names = res_find[0], res_find[1]
            if files and len(files) == 1:
                config = files[0]
                log.info(f"💬 偵測到僅有單一設定檔，已自動選用：{config}")
            elif files and len(files) >= 2:
                click.echo("\n--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---")
                selected = fileIO.interactive_select_files(files, names, extension="")
                if selected:
                    config = selected[0][0]
            if not config:
                click.echo(
                    "Error: Please provide a YAML file path using --config or choose one from the list.", err=True
                )
                sys.exit(1)
        if not Path(config).exists():
            click.echo(f"Error: Config file '{config}' does not exist.", err=True)
            sys.exit(1)
        loaded_cfg = fileIO.load_yaml_config(config)

    if loaded_cfg is None:
        return
    if "config" not in loaded_cfg:
        loaded_cfg["config"] = {}
    if debug:
        loaded_cfg["config"]["debug"] = True

    app = ToImgApp(loaded_cfg)
    success, msg = app.run()
    if success:
        click.echo(f"✅ Done: {msg}")
    else:
        click.echo(f"❌ Error: {msg}", err=True)
        sys.exit(1)


# The click declaration. Each decorator is made just before it is applied,
# innermost first: --debug, --generate-config, --config, then the command.
cmd_to_img = click.option("--debug", is_flag=True, help="Enable debug mode")(cmd_to_img)
cmd_to_img = click.option("--generate-config", is_flag=True, help="Generate config_to_img_template.yaml")(cmd_to_img)
_path_type = click.Path()  # made before click.option is looked up, as the module makes it
cmd_to_img = click.option(
    "--config",
    "-c",
    type=_path_type,
    help="Specify the YAML config file path. If -c is provided without arguments, it will trigger interactive "
    "config selection.",
)(cmd_to_img)
del _path_type
cmd_to_img = click.command(
    name="to-img",
    help="Convert PPTX slides containing target keyword into cropped GIF/images.",
    epilog="\b\n"
    "Examples:\n"
    "  1. Generate config template:\n"
    "     zandrel to-img --generate-config\n"
    "\b\n"
    "  2. Run with configuration:\n"
    "     zandrel to-img -c config.yaml\n"
    "\b\n"
    "  3. Interactive config selection (when -c is provided without arguments):\n"
    "     zandrel to-img -c\n"
    "\b\n"
    "  4. Run with default settings (Direct mode):\n"
    "     zandrel to-img\n",
)(cmd_to_img)

if __name__ == "__main__":
    app_logging.setup_logging("Zandrel", debug=False, file=None)
    cmd_to_img()
