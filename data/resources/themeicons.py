#!/usr/bin/python3
"""Draws the toolbar, player and button pictures into data/resources/png/ from the desktop's
icon theme (Debian's adwaita-icon-theme, its symbolic icons), recoloured.

Symbolic icons are one-colour drawings; each picture here takes one and paints it in a colour
that reads on its background: the pictures of the light look (also shown on the dark toolbar
where no dark picture replaces them) in strong colours, those of the dark look in light tints.
A dark-look picture without an id of its own is named after the light one: "<id>-dark".
Each is drawn at its size in points and at twice that ("name@2x.png"). Needs the system's
python3 with GdkPixbuf and its SVG loader (python3-gi, gir1.2-gdkpixbuf-2.0, librsvg2-common):

    /usr/bin/python3 data/resources/themeicons.py            # writes the pictures
    /usr/bin/python3 data/resources/themeicons.py --check    # fails when a picture differs
"""

import os
import re
import sys

import gi

import drawicons

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

THEME = "/usr/share/icons/Adwaita/scalable"

# Colours: strong ones for the light look, light tints for the dark look.
BLUE, RED, GREEN, VIOLET, BROWN = "#1c71d8", "#e01b24", "#26a269", "#813d9c", "#986a44"
LBLUE, LRED, LGREEN, LVIOLET = "#99c1f1", "#f66151", "#8ff0a4", "#dc8add"
INK, LINK = "#3d3846", "#deddda"  # the players' plain transport symbols
# The suite window's links: the colour of its link text in each look.
HREF, LHREF = "#0032c6", "#a0d9ff"
WHITE = "#ffffff"

TOOLBAR, BUTTON = 32, 16

# name: (icon, colour, size in points)
PICTURES = {
    # The main window's toolbar (light look; also shown by the dark toolbar where no dark
    # picture replaces them).
    "492": ("actions/document-new-symbolic", BLUE, TOOLBAR),
    "493": ("actions/document-edit-symbolic", BLUE, TOOLBAR),
    "494": ("actions/edit-delete-symbolic", RED, TOOLBAR),
    "495": ("actions/document-save-symbolic", BLUE, TOOLBAR),
    "496": ("categories/preferences-system-symbolic", BROWN, TOOLBAR),
    "498": ("devices/audio-headphones-symbolic", GREEN, TOOLBAR),
    "499": ("actions/media-record-symbolic", RED, TOOLBAR),
    "500": ("status/microphone-sensitivity-muted-symbolic", RED, TOOLBAR),
    "501": ("actions/go-jump-symbolic", VIOLET, TOOLBAR),
    "502": ("status/microphone-sensitivity-low-symbolic", GREEN, TOOLBAR),
    "503": ("status/media-playlist-repeat-symbolic", VIOLET, TOOLBAR),
    "504": ("actions/document-properties-symbolic", BROWN, TOOLBAR),
    "505": ("mimetypes/audio-x-generic-symbolic", GREEN, TOOLBAR),
    "506": ("actions/document-save-as-symbolic", BLUE, TOOLBAR),
    "507": ("places/folder-music-symbolic", BROWN, TOOLBAR),
    "508": ("legacy/accessories-text-editor-symbolic", VIOLET, TOOLBAR),
    "421": ("legacy/preferences-desktop-keyboard-shortcuts-symbolic", BROWN, TOOLBAR),
    # The text-to-speech window's toolbar and buttons.
    "509": ("actions/media-playback-start-symbolic", GREEN, BUTTON),
    "511": ("actions/document-open-symbolic", BLUE, TOOLBAR),
    "512": ("actions/document-save-as-symbolic", BLUE, TOOLBAR),
    "513": ("devices/audio-speakers-symbolic", GREEN, TOOLBAR),
    "514": ("categories/applications-multimedia-symbolic", VIOLET, TOOLBAR),
    "515": ("devices/audio-headphones-symbolic", GREEN, TOOLBAR),
    "516": ("actions/edit-select-all-symbolic", BLUE, TOOLBAR),
    "517": ("actions/media-playback-start-symbolic", GREEN, BUTTON),
    "518": ("actions/media-playback-pause-symbolic", BLUE, BUTTON),
    "519": ("actions/document-save-as-symbolic", BLUE, BUTTON),
    "529": ("actions/edit-cut-symbolic", VIOLET, TOOLBAR),
    "530": ("actions/document-send-symbolic", BLUE, TOOLBAR),
    "531": ("devices/media-optical-symbolic", BROWN, TOOLBAR),
    # The record dialog's buttons and the recordings browser's e-mail.
    "439": ("actions/media-playback-stop-symbolic", RED, BUTTON),
    "522": ("actions/mail-send-symbolic", BLUE, TOOLBAR),
    "523": ("devices/audio-headphones-symbolic", GREEN, BUTTON),
    "524": ("actions/media-record-symbolic", RED, BUTTON),
    "527": ("actions/media-playback-stop-symbolic", RED, BUTTON),
    "528": ("actions/media-record-symbolic", RED, BUTTON),
    # The dark look's replacements.
    "424": ("actions/media-record-symbolic", LRED, TOOLBAR),
    "425": ("places/folder-music-symbolic", LBLUE, TOOLBAR),
    "426": ("actions/document-edit-symbolic", LBLUE, TOOLBAR),
    "427": ("actions/edit-delete-symbolic", LRED, TOOLBAR),
    "428": ("actions/document-save-symbolic", LBLUE, TOOLBAR),
    "429": ("actions/media-playback-start-symbolic", LGREEN, TOOLBAR),
    "430": ("devices/audio-headphones-symbolic", LGREEN, TOOLBAR),
    "431": ("actions/edit-select-all-symbolic", LBLUE, TOOLBAR),
    "432": ("actions/media-playback-start-symbolic", LGREEN, BUTTON),
    "433": ("actions/media-playback-stop-symbolic", LRED, BUTTON),
    "434": ("actions/media-playback-pause-symbolic", LBLUE, BUTTON),
    "435": ("actions/media-record-symbolic", LRED, BUTTON),
    "440": ("actions/go-jump-symbolic", LVIOLET, TOOLBAR),
    # The tab row's suite and help buttons.
    "333": ("actions/view-app-grid-symbolic", BLUE, TOOLBAR),
    "348": ("legacy/help-browser-symbolic", BLUE, TOOLBAR),
    # The recordings browser's toolbar.
    "397": ("actions/document-save-as-symbolic", BLUE, TOOLBAR),
    "400": ("actions/media-playback-start-symbolic", GREEN, TOOLBAR),
    "401": ("actions/system-run-symbolic", VIOLET, TOOLBAR),
    "402": ("devices/media-optical-symbolic", BROWN, TOOLBAR),
    "403": ("actions/insert-text-symbolic", VIOLET, TOOLBAR),
    "404": ("actions/document-edit-symbolic", BLUE, TOOLBAR),
    "405": ("places/folder-symbolic", BROWN, TOOLBAR),
    "406": ("actions/edit-delete-symbolic", RED, TOOLBAR),
    "407": ("actions/send-to-symbolic", BLUE, TOOLBAR),
    # The recordings browser's upload menu: the shared drive and the shared folder.
    "408": ("places/folder-remote-symbolic", GREEN, BUTTON),
    "409": ("actions/document-send-symbolic", BLUE, BUTTON),
    "408-dark": ("places/folder-remote-symbolic", LGREEN, BUTTON),
    "409-dark": ("actions/document-send-symbolic", LBLUE, BUTTON),
    # The product suite window: the featured tasks' bullet (a green "run"), the search icon and the
    # two links' icons in the links' colour, the banner's picture (white on its band of colour in
    # both looks).
    "334": ("actions/media-playback-start-symbolic", GREEN, BUTTON),
    "335": ("actions/system-search-symbolic", HREF, 24),
    "336": ("actions/go-home-symbolic", WHITE, TOOLBAR),
    "337": ("actions/view-app-grid-symbolic", HREF, 24),
    "340": ("status/mail-unread-symbolic", HREF, 24),
    "334-dark": ("actions/media-playback-start-symbolic", LGREEN, BUTTON),
    "335-dark": ("actions/system-search-symbolic", LHREF, 24),
    "337-dark": ("actions/view-app-grid-symbolic", LHREF, 24),
    "340-dark": ("status/mail-unread-symbolic", LHREF, 24),
}

# The player's transport buttons (light look 368-374, dark look the same order from 376) and the
# effect preview's play, stop and redraw buttons (dark look 383-388, light look 8 further).
TRANSPORT = [
    (368, "actions/media-skip-backward-symbolic"),  # go to start
    (369, "actions/media-seek-forward-symbolic"),  # forward
    (370, "actions/media-skip-forward-symbolic"),  # go to end
    (371, "actions/media-playback-pause-symbolic"),  # pause
    (372, "actions/media-playback-start-symbolic"),  # play
    (373, "actions/media-seek-backward-symbolic"),  # rewind
    (374, "actions/media-playback-stop-symbolic"),  # stop
]
for light, icon in TRANSPORT:
    PICTURES[str(light)] = (icon, BLUE, BUTTON)
    PICTURES[str(light + 8)] = (icon, LBLUE, BUTTON)
PREVIEW = [
    (383, "actions/media-playback-start-symbolic"),  # play
    (385, "actions/media-playback-stop-symbolic"),  # stop
    (386, "actions/go-jump-symbolic"),  # bypass
    (387, "actions/view-refresh-symbolic"),  # redraw, out of date
    (388, "actions/view-refresh-symbolic"),  # redraw, current
]
for dark, icon in PREVIEW:
    PICTURES[str(dark)] = (icon, LGREEN if dark != 387 else LRED, BUTTON)
    PICTURES[str(dark + 8)] = (icon, GREEN if dark != 387 else RED, BUTTON)


def recoloured(svg, colour):
    """The icon's drawing in one colour: every fill and stroke colour becomes `colour`."""
    text = svg.decode("utf-8")
    text = re.sub(r'(fill|stroke)="#[0-9a-fA-F]{3,6}"', lambda m: '%s="%s"' % (m.group(1), colour), text)
    text = re.sub(r'(fill|stroke):(#[0-9a-fA-F]{3,6}|rgb\([^)]*\))', lambda m: '%s:%s' % (m.group(1), colour), text)
    return text.encode("utf-8")


def render(icon, colour, size):
    with open(os.path.join(THEME, icon + ".svg"), "rb") as f:
        svg = recoloured(f.read(), colour)
    loader = GdkPixbuf.PixbufLoader.new_with_type("svg")
    loader.set_size(size, size)
    loader.write(svg)
    loader.close()
    pixbuf = loader.get_pixbuf()
    ok, data = pixbuf.save_to_bufferv("png", [], [])
    if not ok:
        raise RuntimeError("could not encode " + icon)
    return data


def main():
    check = "--check" in sys.argv[1:]
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")
    os.makedirs(folder, exist_ok=True)

    def pictures():
        for name, (icon, colour, points) in sorted(PICTURES.items()):
            for suffix, scale in (("", 1), ("@2x", 2)):
                yield os.path.join(folder, name + suffix + ".png"), render(icon, colour, points * scale)
    return drawicons.store(pictures(), check, "themeicons.py")


if __name__ == "__main__":
    sys.exit(main())
