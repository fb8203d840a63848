#!/usr/bin/env python3
"""Composes the library's pictures from an icon theme: the viewer's toolbar
strip, the status-field icons, the program and browser icons and the cursors.
All icons and cursors are in this one resource script, since the resource
compiler numbers their images from 1 in each script it compiles.

The strip has one 16 x 16 image per command id from 40001 on, in id order,
on a magenta background that the toolbar masks out. Writes the images and
the resource script that names them:

    make_viewer_images.py THEME_FOLDER RSVG_CONVERT COMMANDS_H OUTPUT_FOLDER
"""

import re
import sys
from pathlib import Path

from theme_images import Theme, bmp_bytes, compose, cur_bytes, grey, ico_bytes, mapped, negative, on_key_colour, \
    turned_half

SIZE = 16
STRIP_IMAGES = 104
FIRST_COMMAND = 40001
STRIP_ID = 118
BACKGROUND = (255, 0, 255)
# The button face the strip's soft edges are blended with.
BUTTON_FACE = (240, 240, 240)

# Colours of the theme's palette.
BUTTER, BUTTER_DARK = "#fce94f", "#c4a000"
ORANGE, ORANGE_DARK = "#fcaf3e", "#ce5c00"
CHAMELEON, CHAMELEON_DARK = "#8ae234", "#4e9a06"
SKY, SKY_MID, SKY_DARK = "#729fcf", "#3465a4", "#204a87"
PLUM = "#75507b"
SCARLET, SCARLET_DARK = "#ef2929", "#a40000"
LIGHT, SILVER, ALUMINIUM, IRON, SLATE, INK = "#eeeeec", "#d3d7cf", "#babdb6", "#888a85", "#555753", "#2e3436"


def theme(name):
    return ("theme", name)


def badge(name):
    return ("badge", name)


def svg(body):
    return ("svg", body)


def svg_32(body):
    return ("svg32", body)


def window(inside="", frame_left=0.5, frame_top=1.5, width=15, height=13, title=SKY_MID):
    """A window with a blue title bar; `inside` is drawn over its client area."""
    return (f'<rect x="{frame_left}" y="{frame_top}" width="{width}" height="{height}" rx="1" fill="#fff" '
            f'stroke="{SLATE}"/><rect x="{frame_left + 0.5}" y="{frame_top + 0.5}" width="{width - 1}" height="3" '
            f'fill="{title}"/>{inside}')


TOOLBAR_ROW = (f'<rect x="1" y="5" width="14" height="3" fill="{SILVER}"/>'
               f'<rect x="2" y="5.5" width="2" height="2" fill="{SKY_MID}"/>'
               f'<rect x="5" y="5.5" width="2" height="2" fill="{CHAMELEON_DARK}"/>'
               f'<rect x="8" y="5.5" width="2" height="2" fill="{SCARLET}"/>')
STATUS_ROW = (f'<rect x="1" y="11" width="14" height="3" fill="{SILVER}"/>'
              f'<path d="M2 12.5h6M10.5 11v3" stroke="{SLATE}"/>')
CAPTION_ROW = (f'<rect x="2.5" y="6.5" width="11" height="3" fill="#fff" stroke="{IRON}"/>'
               f'<rect x="10.5" y="6.5" width="3" height="3" fill="{SILVER}" stroke="{IRON}"/>')
DIRECTORY_PANE = (f'<rect x="1" y="5" width="5" height="9" fill="{SILVER}"/>'
                  f'<path d="M2.5 6v6.5h2M2.5 9h2" stroke="{SLATE}" fill="none"/>')

CHECKER = (f'<rect x="1.5" y="1.5" width="13" height="13" fill="#fff" stroke="{SLATE}"/>'
           + "".join(f'<rect x="{2 + 4 * i}" y="{2 + 4 * j}" width="4" height="4" fill="{ALUMINIUM}"/>'
                     for i in range(3) for j in range(3) if (i + j) % 2 == 0))
CROP = (f'<path d="M4.5 1v10.5H15M1 4.5h10.5V15" fill="none" stroke="{INK}" stroke-width="2"/>'
        f'<rect x="5.5" y="5.5" width="5" height="5" fill="{SKY}"/>')
PALETTE = (f'<rect x="0.5" y="0.5" width="15" height="15" rx="1" fill="{LIGHT}" stroke="{SLATE}"/>'
           + "".join(f'<rect x="{2 + 4.5 * (n % 3)}" y="{2 + 4.5 * (n // 3)}" width="3.5" height="3.5" fill="{c}"/>'
                     for n, c in enumerate((SCARLET, ORANGE, BUTTER, CHAMELEON, SKY_MID, PLUM, "#fff", IRON, INK))))
THUMBNAILS = "".join(
    f'<rect x="{x + 0.5}" y="{y + 0.5}" width="6" height="6" fill="{SKY}" stroke="{SLATE}"/>'
    f'<path d="M{x + 1} {y + 6}l2-2.5 1.5 1.5 1.5-1v2z" fill="{CHAMELEON_DARK}"/>'
    for x, y in ((0, 0), (9, 0), (0, 9), (9, 9)))
SCANNER = (f'<path d="M1.5 6.5l12-3 1 3" fill="{ALUMINIUM}" stroke="{SLATE}"/>'
           f'<rect x="0.5" y="6.5" width="15" height="7" rx="1" fill="{SILVER}" stroke="{SLATE}"/>'
           f'<rect x="2" y="8" width="12" height="1.5" fill="{SKY}"/><circle cx="13" cy="11.5" r="1" '
           f'fill="{CHAMELEON}"/>')
FUNNEL = (f'<path d="M1.5 2.5h13l-5 6v5l-3 1.5v-6.5z" fill="{SKY}" stroke="{SKY_DARK}" '
          f'stroke-linejoin="round"/>')
RENAME = (f'<rect x="0.5" y="4.5" width="15" height="7" fill="#fff" stroke="{SLATE}"/>'
          f'<rect x="2" y="6" width="7" height="4" fill="{SKY_MID}"/>'
          f'<path d="M11.5 3.5h3M13 3.5v9M11.5 12.5h3" stroke="{INK}" fill="none"/>')
RESIZE = (f'<rect x="1.5" y="1.5" width="13" height="13" fill="none" stroke="{SLATE}" stroke-dasharray="2 1"/>'
          f'<rect x="1.5" y="8.5" width="6" height="6" fill="{SKY}" stroke="{SKY_DARK}"/>'
          f'<path d="M6 10l6.5-6.5M8.5 3.5h4v4" stroke="{INK}" stroke-width="1.5" fill="none"/>')
MENU = (f'<rect x="2.5" y="0.5" width="12" height="15" fill="#fff" stroke="{SLATE}"/>'
        f'<path d="M4 3.5h7M4 12.5h8" stroke="{IRON}"/><rect x="3" y="5.5" width="11" height="4" fill="{SKY_MID}"/>'
        f'<path d="M4 7.5h6" stroke="#fff"/>')
# A slope with stair-stepped edges on the left, smoothed ones on the right.
ANTI_ALIASING = (f'<path d="M1 15V13h2v-2h2V9h2V7h1v8z" fill="{SKY_MID}" shape-rendering="crispEdges"/>'
                 f'<path d="M8 7L15 15H8z" fill="{SKY_MID}"/><path d="M8 1v14" stroke="{IRON}" '
                 f'stroke-dasharray="1 1" shape-rendering="crispEdges"/>')
SHRINK = "".join(f'<path d="M1.5 1.5l4.5 4.5M6.5 2v4.5H2" stroke="{SKY_DARK}" stroke-width="1.6" fill="none" '
                 f'transform="rotate({angle} 8 8)"/>' for angle in (0, 90, 180, 270))
ANGLE = (f'<path d="M2 14h12M2 14l9-9" stroke="{INK}" stroke-width="1.5" fill="none"/>'
         f'<path d="M8 14a6 6 0 0 0-1.8-4.3" stroke="{SCARLET_DARK}" stroke-width="1.5" fill="none"/>')
ALWAYS_ON_TOP = window(frame_left=0.5, frame_top=5.5, width=10, height=9, title=IRON) + window(
    frame_left=5.5, frame_top=1.5, width=10, height=9)
MINIMIZE = (f'<rect x="0.5" y="1.5" width="15" height="13" fill="none" stroke="{IRON}" stroke-dasharray="2 1"/>'
            + window(frame_left=0.5, frame_top=9.5, width=8, height=5))
MAXIMIZE = window(frame_left=0.5, frame_top=0.5, width=15, height=15)

CLICK = {"1": "M6.5 5l2-1.5V12", "2": "M5.5 5.5c1-2 5-2 5 0.5 0 2-5 4-5 6h5.5",
         "3": "M5.5 4h5l-3 3c2 0 3.5 1 3 3-0.5 2-4 2.5-5.5 1.5", "4": "M9.5 12V3.5L4.5 9.5h7"}


def numbered(digit):
    """A white disc with a digit, for the open-with programs 1 to 4."""
    return ("badge-svg", f'<circle cx="8" cy="8" r="7.5" fill="#fff" stroke="{SKY_DARK}"/>'
                         f'<path d="{CLICK[digit]}" stroke="{SKY_DARK}" stroke-width="2" fill="none"/>')


def bars(order):
    """Three colour bars in the order a channel swap leaves them."""
    colours = {"R": (SCARLET, SCARLET_DARK), "G": (CHAMELEON, CHAMELEON_DARK), "B": (SKY, SKY_DARK)}
    return svg("".join(f'<rect x="{1.5 + 4.5 * n}" y="2.5" width="4" height="11" rx="1" fill="{colours[c][0]}" '
                       f'stroke="{colours[c][1]}"/>' for n, c in enumerate(order)))


def flip(angle):
    """A filled triangle and its mirror image across a dashed axis."""
    return svg(f'<g transform="rotate({angle} 8 8)"><path d="M7 2.5v11H1.5z" fill="{SKY}" stroke="{SKY_DARK}" '
               f'stroke-linejoin="round"/><path d="M9.5 2.5v11H15z" fill="#fff" stroke="{SKY_DARK}" '
               f'stroke-linejoin="round"/><path d="M8.25 1v14" stroke="{SLATE}" stroke-dasharray="1.5 1"/></g>')


def scroll(angle, double=False):
    """A scroll-bar button with one arrow, or two for scrolling a page."""
    arrows = ('<path d="M8 3l4 4H4zM8 8l4 4H4z"/>' if double else '<path d="M8 4.5l4.5 5h-9z"/>')
    return svg(f'<rect x="1.5" y="1.5" width="13" height="13" rx="1.5" fill="{LIGHT}" stroke="{IRON}"/>'
               f'<g fill="{INK}" transform="rotate({angle} 8 8)">{arrows}</g>')


FILM_STRIP = (f'<rect x="0.5" y="2.5" width="15" height="11" rx="1" fill="{SLATE}" stroke="{INK}"/>'
              + "".join(f'<rect x="{x}" y="{y}" width="1.5" height="1.5" fill="#fff"/>'
                        for x in (2, 5, 8, 11, 14 - 1.5) for y in (3.5, 11)) +
              f'<rect x="2" y="5.5" width="5.5" height="5" fill="{SKY}"/>'
              f'<rect x="8.5" y="5.5" width="5.5" height="5" fill="{SKY}"/>'
              f'<path d="M2 10.5l2.5-3 3 3zM8.5 10.5l2.5-3 3 3z" fill="{CHAMELEON_DARK}"/>')
PAUSE = (f'<rect x="3.5" y="2.5" width="3" height="11" rx="0.5" fill="{IRON}" stroke="{INK}"/>'
         f'<rect x="9.5" y="2.5" width="3" height="11" rx="0.5" fill="{IRON}" stroke="{INK}"/>')
ABOUT = (f'<circle cx="8" cy="8" r="7" fill="{SKY_MID}" stroke="{SKY_DARK}"/>'
         f'<path d="M8 7v5" stroke="#fff" stroke-width="2"/><circle cx="8" cy="4.5" r="1.2" fill="#fff"/>')
PADLOCK = (f'<path d="M5 8V5.5a3 3 0 0 1 6 0V8" fill="none" stroke="{SLATE}" stroke-width="2"/>'
           f'<rect x="2.5" y="7.5" width="11" height="8" rx="1" fill="{BUTTER}" stroke="{BUTTER_DARK}"/>'
           f'<path d="M8 10v3" stroke="{BUTTER_DARK}" stroke-width="1.5"/>')
PLUS_IN_LENS = f'<path d="M4 6.5h5M6.5 4v5" stroke="{SKY_DARK}" stroke-width="1.6"/>'
MINUS_IN_LENS = f'<path d="M4 6.5h5" stroke="{SKY_DARK}" stroke-width="1.6"/>'
ONE_TO_ONE_IN_LENS = (f'<path d="M4.3 4.2v4.6M8.7 4.2v4.6" stroke="{SKY_DARK}" stroke-width="1.2"/>'
                      f'<path d="M6.5 5.3v0.2M6.5 7.5v0.2" stroke="{SKY_DARK}" stroke-width="1.2" '
                      f'stroke-linecap="round"/>')
PICTURE, FOLDER, MAGNIFIER, MOUSE = "image-x-generic", "folder", "system-search", "input-mouse"
FILM = ("svg", FILM_STRIP)

# The picture of each command, by its keyword.
PICTURES = {
    "EditCopy": [theme("edit-copy")],
    "FileSaveAs": [theme("document-save-as")],
    "AnimationExtractCurrentFrame": [FILM, badge(PICTURE)],
    "AnimationExtractAllFrames": [FILM, badge("edit-copy")],
    "AnimationExportAvi": [FILM, badge("document-save")],
    "ImageInformation": [theme(PICTURE), ("badge-svg", ABOUT)],
    "ImageVerticalFlip": [flip(90)],
    "ImageHorizontalFlip": [flip(0)],
    "ImageGrayscale": [theme(PICTURE), ("filter", lambda image: mapped(image, grey))],
    "ImageNegative": [theme(PICTURE), ("filter", lambda image: mapped(image, negative))],
    "ImageChangeColorDepth": [svg(PALETTE), badge("view-refresh")],
    "ImageSwapColorsBGR": [bars("BGR")],
    "ImageSwapColorsRBG": [bars("RBG")],
    "ImageSwapColorsGRB": [bars("GRB")],
    "ImageSwapColorsBRG": [bars("BRG")],
    "ImageSwapColorsGBR": [bars("GBR")],
    "ImageRotateLeft": [theme(PICTURE), badge("edit-undo")],
    "ImageRotateRight": [theme(PICTURE), badge("edit-redo")],
    "ImageRotate180": [theme(PICTURE), ("filter", turned_half), badge("view-refresh")],
    "ImageWallpaperCentered": [theme("video-display"), svg(f'<rect x="5" y="4" width="6" height="4" fill="{BUTTER}"/>')],
    "ImageWallpaperTiled": [theme("video-display"), svg("".join(
        f'<rect x="{x}" y="{y}" width="2" height="2" fill="{BUTTER}"/>' for x in (3, 7, 11) for y in (3, 7)))],
    "ImageWallpaperStretched": [theme("video-display"), svg(f'<rect x="2" y="2" width="12" height="8" fill="{BUTTER}"/>')],
    "ImagePaletteEdit": [svg(PALETTE), badge("accessories-text-editor")],
    "OptionsPreferences": [theme("preferences-system")],
    "HelpAbout": [svg(ABOUT)],
    "AnimationPause": [svg(PAUSE)],
    "AnimationNextFrame": [FILM, badge("go-next")],
    "ViewShowTransparency": [svg(CHECKER)],
    "ViewStatusBar": [svg(window(STATUS_ROW))],
    "FileNext": [theme("go-next")],
    "FilePrevious": [theme("go-previous")],
    "ViewShowFrameNumber": [FILM, numbered("1")],
    "FileExit": [theme("system-log-out")],
    "ViewZoomIn": [theme(MAGNIFIER), svg(PLUS_IN_LENS)],
    "ViewZoomOut": [theme(MAGNIFIER), svg(MINUS_IN_LENS)],
    "FileOpen": [theme("document-open")],
    "ViewFitOnlyBigImages": [svg(SHRINK)],
    "ImagePaletteExport": [svg(PALETTE), badge("document-save")],
    "ImageFilterBrowse": [theme(PICTURE), badge("edit-find")],
    "HelpInstalledPlugins": [theme("package-x-generic")],
    "ViewPageNext": [theme("go-down")],
    "ViewPagePrevious": [theme("go-up")],
    "ViewPageFirst": [theme("go-top")],
    "ViewPageLast": [theme("go-bottom")],
    "ViewFullScreen": [theme("view-fullscreen")],
    "ImageRotateFree": [theme(PICTURE), ("badge-svg", ANGLE)],
    "ViewZoomToNormal": [theme(MAGNIFIER), svg(ONE_TO_ONE_IN_LENS)],
    "FileReopen": [theme("view-refresh")],
    "FileDelete": [theme("user-trash")],
    "EditPaste": [theme("edit-paste")],
    "ImageExifInformation": [theme("camera-photo")],
    "FileDeleteDirectly": [theme("edit-delete")],
    "ImageScrollUp": [scroll(0)],
    "ImageScrollDown": [scroll(180)],
    "ImageScrollLeft": [scroll(270)],
    "ImageScrollRight": [scroll(90)],
    "ImageScrollPageUp": [scroll(0, True)],
    "ImageScrollPageDown": [scroll(180, True)],
    "ImageScrollPageLeft": [scroll(270, True)],
    "ImageScrollPageRight": [scroll(90, True)],
    "MenuContext": [svg(MENU)],
    "ImageTransparencySet": [svg(CHECKER), badge("list-add")],
    "ImageTransparencyClear": [svg(CHECKER), badge("edit-clear")],
    "ViewToolbar": [svg(window(TOOLBAR_ROW))],
    "ImagePaletteImport": [svg(PALETTE), badge("document-open")],
    "FileClose": [theme(PICTURE), badge("process-stop")],
    "FileSave": [theme("document-save")],
    "EditClearClipboard": [theme("edit-paste"), badge("edit-clear")],
    "WindowAlwaysOnTop": [svg(ALWAYS_ON_TOP)],
    "ToolThumbnail": [svg(THUMBNAILS)],
    "HelpSupportedFileFormats": [theme(PICTURE), badge("help-browser")],
    "WindowMinimize": [svg(MINIMIZE)],
    "WindowMaximize": [svg(MAXIMIZE)],
    "ImageResize": [svg(RESIZE)],
    "FilePrint": [theme("document-print")],
    "HelpIndex": [theme("help-browser")],
    "FileCopy": [theme(FOLDER), badge("edit-copy")],
    "FileMove": [theme(FOLDER), badge("go-jump")],
    "ViewAntiAliasing": [svg(ANTI_ALIASING)],
    "WindowSavePosition": [svg(window()), badge("document-save")],
    "AnimationPreviousFrame": [FILM, badge("go-previous")],
    "FileRename": [svg(RENAME)],
    "ToolCreateMultiplePage": [theme("edit-copy"), badge(PICTURE)],
    "ViewMoveToParent": [theme(FOLDER), badge("go-up")],
    "ViewReread": [theme(FOLDER), badge("view-refresh")],
    "ViewCaptionBar": [svg(window(CAPTION_ROW))],
    "ViewSupportedFilesOnly": [svg(FUNNEL)],
    "ViewZoomLock": [theme(MAGNIFIER), ("badge-svg", PADLOCK)],
    "EditSelectAll": [theme("edit-select-all")],
    "ViewMouseModeNext": [theme(MOUSE), badge("go-next")],
    "ViewMouseModePrevious": [theme(MOUSE), badge("go-previous")],
    "FileOpenWithConfigure": [theme("application-x-executable"), badge("emblem-system")],
    "FileOpenWithProgram1": [theme("application-x-executable"), numbered("1")],
    "FileOpenWithProgram2": [theme("application-x-executable"), numbered("2")],
    "FileOpenWithProgram3": [theme("application-x-executable"), numbered("3")],
    "FileOpenWithProgram4": [theme("application-x-executable"), numbered("4")],
    "ViewDirectory": [svg(window(DIRECTORY_PANE))],
    "FileProperties": [theme("document-properties"), badge(PICTURE)],
    "FileFirst": [theme("go-first")],
    "FileLast": [theme("go-last")],
    "FileSelectTwainSource": [svg(SCANNER), badge("emblem-system")],
    "FileAcquire": [svg(SCANNER), badge("go-down")],
    "EditCut": [theme("edit-cut")],
    "ToolBatchConversion": [theme("edit-copy"), badge("view-refresh")],
}

# Resource id, picture and sizes of each icon: the program's, the browser's, the status fields', the
# batch dialog's and the preferences pages'.
PROGRAM_SIZES, FIELD_SIZES = (16, 32, 48, 256), (16, 32)
ICONS = {
    114: ([theme(PICTURE)], PROGRAM_SIZES),
    124: ([theme(FOLDER), badge(PICTURE)], PROGRAM_SIZES),
    146: ([theme(MAGNIFIER)], FIELD_SIZES),
    153: ([theme(MOUSE)], FIELD_SIZES),
    160: ([theme("office-calendar")], FIELD_SIZES),
    161: ([svg(CHECKER)], FIELD_SIZES),
    162: ([svg(CROP)], FIELD_SIZES),
    163: ([theme(FOLDER)], FIELD_SIZES),
    164: ([theme("camera-photo")], FIELD_SIZES),
    166: ([theme("edit-copy"), badge("view-refresh")], FIELD_SIZES),  # the batch conversion dialog's
    145: ([svg(CHECKER)], FIELD_SIZES),  # Background
    147: ([theme("preferences-system")], FIELD_SIZES),  # Misc
    148: ([theme("media-playback-start")], FIELD_SIZES),  # Animation
    149: ([theme("preferences-desktop-locale")], FIELD_SIZES),  # Language
    150: ([theme("preferences-desktop-keyboard-shortcuts")], FIELD_SIZES),  # Shortcut
    151: ([svg(window()), badge("preferences-system")], FIELD_SIZES),  # Toolbar
    152: ([svg(window()), badge("go-down")], FIELD_SIZES),  # Status bar
    154: ([svg(window())], FIELD_SIZES),  # Window
    155: ([theme("system-file-manager")], FIELD_SIZES),  # Lister
    156: ([theme("text-x-generic")], FIELD_SIZES),  # Extension
    157: ([theme(FOLDER), badge("applications-system")], FIELD_SIZES),  # Shell Extension
    167: ([theme("view-fullscreen")], FIELD_SIZES),  # Full screen
}


def outlined(path, width=1.5):
    """A black shape with a white rim, readable on any picture."""
    return (f'<path d="{path}" fill="#fff" stroke="#fff" stroke-width="{width + 2}" stroke-linejoin="round"/>'
            f'<path d="{path}" fill="#000" stroke="#000" stroke-width="{width}" stroke-linejoin="round"/>')


def move_arrows():
    """Four arrows from the middle, as for moving a picture around."""
    arm = "M16 2l5 5h-3v6h-4v-6h-3z"
    return "".join(f'<g transform="rotate({angle} 16 16)">{outlined(arm, 0.5)}</g>' for angle in (0, 90, 180, 270))


CROSSHAIR = (f'<path d="M15.5 1v11M15.5 19v11M1 15.5h11M19 15.5h11" stroke="#fff" stroke-width="3"/>'
             f'<path d="M15.5 1v11M15.5 19v11M1 15.5h11M19 15.5h11" stroke="#000"/>'
             f'<path d="M21.5 19v8.5H30M19 21.5h8.5V30" fill="none" stroke="#fff" stroke-width="3"/>'
             f'<path d="M21.5 19v8.5H30M19 21.5h8.5V30" fill="none" stroke="#000"/>')
PIPETTE = (f'<path d="M3 29l2-5 13-13 3 3-13 13z" fill="#fff" stroke="#000" stroke-linejoin="round"/>'
           f'<path d="M6 24l9-9 2 2-9 9z" fill="{SKY}"/>'
           f'<path d="M16 9l7-7c1.5-1.5 5.5 2.5 4 4l-7 7z" fill="{INK}" stroke="#000"/>'
           f'<path d="M14.5 8.5l9 9" stroke="#000" stroke-width="2.5" stroke-linecap="round"/>')

# Resource id, picture and hot spot of each 32 x 32 cursor: the mouse modes' drag, crop and
# colour cursors, then the magnifier over a preview picture, hot spot in the middle of its lens.
CURSORS = {
    107: ([svg_32(move_arrows())], (16, 16)),
    136: ([svg_32(CROSSHAIR)], (15, 15)),
    137: ([svg_32(PIPETTE)], (3, 29)),
    159: ([("inset", (MAGNIFIER, 24))], (9, 9)),
}


def read_commands(header):
    pattern = re.compile(r"\bk([A-Z]\w*)\s*=\s*(\d+)")
    return {int(number): name for name, number in pattern.findall(Path(header).read_text())}


def strip_cells(theme_source, commands):
    """The strip's cells in command-id order; fails for a command without a picture."""
    cells = []
    for index in range(STRIP_IMAGES):
        name = commands.get(FIRST_COMMAND + index)
        if name not in PICTURES:
            raise KeyError(f"command {FIRST_COMMAND + index} ({name}) has no toolbar picture")
        cells.append(compose(theme_source, PICTURES[name], SIZE))
    return cells


def main():
    theme_folder, renderer, commands_header, output = sys.argv[1:5]
    output = Path(output).resolve()
    output.mkdir(parents=True, exist_ok=True)
    source = Theme(theme_folder, renderer)
    strip = [[] for _ in range(SIZE)]
    for cell in strip_cells(source, read_commands(commands_header)):
        for y, row in enumerate(on_key_colour(cell, BUTTON_FACE, BACKGROUND)):
            strip[y] += row
    (output / "toolbar.bmp").write_bytes(bmp_bytes(strip))
    # Full paths: the resource compiler runs in another folder.
    lines = [f'{STRIP_ID} BITMAP "{(output / "toolbar.bmp").as_posix()}"']
    for icon_id, (layers, sizes) in ICONS.items():
        path = output / f"icon{icon_id}.ico"
        path.write_bytes(ico_bytes([compose(source, layers, size) for size in sizes]))
        lines.append(f'{icon_id} ICON "{path.as_posix()}"')
    for cursor_id, (layers, hot_spot) in CURSORS.items():
        path = output / f"cursor{cursor_id}.cur"
        path.write_bytes(cur_bytes(compose(source, layers, 32), hot_spot))
        lines.append(f'{cursor_id} CURSOR "{path.as_posix()}"')
    (output / "viewer_images.rc").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
