#!/usr/bin/env python3
"""Writes this project's stand-ins for the product files that are not built from C++ sources.

Usage: make_standins.py MANIFEST OUTDIR

Every "payload" entry of the manifest gets a small, valid file of its kind under OUTDIR: text, settings,
XML, web files, Python, and real BMP/PNG images. Entries ending in .exe or .dll are built by CMake from
resources/standins/*.cpp and are skipped here. The same manifest always gives the same bytes.
"""
import os
import struct
import sys
import zlib

CRLF = "\r\n"


def text_file(lines, encoding="ascii"):
    return (CRLF.join(lines) + CRLF).encode(encoding)


def colour(name, salt=0):
    """A stable colour per name, so every skin looks different but builds stay reproducible."""
    h = zlib.crc32(name.encode("ascii")) ^ (salt * 0x9E3779B1 & 0xFFFFFFFF)
    return ((h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF)


def bmp(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) -> (r, g, b) with y counted from the top."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    return header + info + image


def png(width, height, pixel):
    """An 8-bit RGB PNG without filtering; pixel(x, y) -> (r, g, b)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def gradient(c1, c2, width, height):
    def pixel(x, y):
        t = (x + y) / float(width + height - 2)
        return tuple(int(a + (b - a) * t) for a, b in zip(c1, c2))
    return pixel


def skin_image(path):
    skin = path.split("/")[-2] if path.count("/") >= 2 else "Skins"
    kind = os.path.basename(path)
    base, accent = colour(skin), colour(skin, 1)
    if kind == "background.bmp":
        return bmp(80, 40, gradient(base, accent, 80, 40))
    if kind == "frame.bmp":
        def frame(x, y):
            edge = x < 3 or y < 3 or x > 76 or y > 36
            return accent if edge else (0, 0, 0)
        return bmp(80, 40, frame)
    # icons.bmp: a strip of four 16x16 icons, each a filled square in its own shade.
    def icons(x, y):
        inside = 3 <= x % 16 <= 12 and 3 <= y <= 12
        shade = 64 * (x // 16) + 63
        return tuple(min(255, c * shade // 255 + 40) for c in accent) if inside else (255, 0, 255)
    return bmp(64, 16, icons)


SKINS = ["Aurora", "Basalt", "Cobalt", "Dune", "Ember", "Fjord", "Glacier", "Harbor", "Indigo", "Jade", "Kelp",
         "Lumen", "Magma", "Nebula", "Onyx", "Prism", "Quartz", "Rust", "Slate"]


def skin_ini(path):
    skin = path.split("/")[-2]
    r, g, b = colour(skin, 1)
    return text_file(["[Skin]", "Name=" + skin, "Author=Glowdex team", "Version=1.0", "",
                      "[Layout]", "Width=80", "Height=40", "Background=background.bmp", "Frame=frame.bmp",
                      "Icons=icons.bmp", "IconSize=16", "Transparent=255,0,255", "",
                      "[Text]", "Font=Tahoma", "Size=14", "Colour=%d,%d,%d" % (r, g, b)])


def skins_list(_):
    return text_file(["[Skins]", "Count=%d" % len(SKINS)] + ["Skin%d=%s" % (i + 1, s) for i, s in enumerate(SKINS)])


LANGUAGES = {
    "Russian": ("cp1251", ["Файл", "Настройки", "Подсветка", "Пульт", "Выход", "Обучение кнопки",
                           "Нажмите кнопку на пульте"]),
    "English": ("ascii", ["File", "Settings", "Backlight", "Remote", "Exit", "Learn button",
                          "Press a button on the remote"]),
    "Ukrainian": ("cp1251", ["Файл", "Налаштування", "Підсвічування", "Пульт", "Вихід", "Навчання кнопки",
                             "Натисніть кнопку на пульті"]),
}


def language(path):
    name = os.path.splitext(os.path.basename(path))[0]
    encoding, texts = LANGUAGES.get(name, LANGUAGES["English"])
    lines = ["[Language]", "Name=" + name, "CodePage=" + ("1251" if encoding == "cp1251" else "1252"), "",
             "[Strings]"] + ["%d=%s" % (100 + i, t) for i, t in enumerate(texts)]
    return text_file(lines, encoding)


REMOTE_KEYS = ["POWER", "MUTE", "VOL_UP", "VOL_DOWN", "CH_UP", "CH_DOWN", "PLAY", "PAUSE", "STOP", "NEXT",
               "PREV", "OK", "UP", "DOWN", "LEFT", "RIGHT", "MENU", "BACK", "RED", "GREEN", "YELLOW", "BLUE"]


def keymap(_):
    return text_file(["; Remote button -> action. Codes are learned by Glowdex and kept in remotes.ini.",
                      "[Keymap]"] + ["%s=%s" % (k, k.lower()) for k in REMOTE_KEYS])


def remotes(_):
    lines = ["[Remotes]", "Count=1", "Remote1=Default", "", "[Default]", "Protocol=RC5"]
    lines += ["%s=%04X" % (k, 0x1000 + i) for i, k in enumerate(REMOTE_KEYS)]
    return text_file(lines)


def program_ini(edition):
    def make(_):
        lines = ["[Glowdex]", "Edition=" + edition, "Backlight=" + ("0" if edition == "IR" else "1"),
                 "Remote=1", "WebInterface=1", "", "[Paths]", "Languages=Languages", "Web=Web", "Scripts=Scripts"]
        if edition != "IR":
            lines += ["Effects=Effects", "", "[Backlight]", "Devices=devices.ini", "Effects=effects.ini"]
        if edition == "Full":
            lines += ["AudioMode=1", "GameMode=1", "MultiMonitor=1"]
        return text_file(lines)
    return make


def devices(_):
    return text_file(["[Devices]", "Count=3", "Device1=Serial controller, 50 LEDs", "Device2=USB controller",
                      "Device3=Network controller", "", "[Device1]", "Port=COM", "Baudrate=115200", "Leds=50"])


def effects(_):
    return text_file(["[Effects]", "Count=2", "Effect1=rainbow.eff", "Effect2=sunset.eff", "Default=1"])


def effect(path):
    name = os.path.splitext(os.path.basename(path))[0]
    c1, c2 = colour(name), colour(name, 1)
    return text_file(["[Effect]", "Name=" + name.capitalize(), "Speed=50", "Steps=64",
                      "From=%d,%d,%d" % c1, "To=%d,%d,%d" % c2, "Loop=1"])


SAMPLE_SCRIPTS = {
    "volume": ["on VOL_UP   repeat  send-key VOLUME_UP", "on VOL_DOWN repeat  send-key VOLUME_DOWN"],
    "mute": ["on MUTE              send-key VOLUME_MUTE", "on MUTE hold 2000    osd \"Muted\""],
    "power": ["on POWER hold 3000   ask \"Shut down the computer?\" then shutdown",
              "on POWER             backlight toggle"],
    "player": ["on PLAY   send-key MEDIA_PLAY_PAUSE", "on STOP   send-key MEDIA_STOP",
               "on NEXT   send-key MEDIA_NEXT_TRACK", "on PREV   send-key MEDIA_PREV_TRACK"],
}


def sample_script(path):
    name = os.path.splitext(os.path.basename(path))[0]
    return text_file(["; Glowdex sample script: %s" % name,
                      "; Lines are: on <button> [repeat|hold <ms>] <action>"] + SAMPLE_SCRIPTS.get(name, []))


def index_html(_):
    buttons = "".join('<button data-key="%s">%s</button>' % (k, k.replace("_", " ").title())
                      for k in REMOTE_KEYS[:12])
    return text_file(["<!DOCTYPE html>", "<html>", "<head>", '<meta charset="utf-8">', "<title>Glowdex</title>",
                      '<link rel="stylesheet" href="style.css">', '<link rel="icon" href="icon.png">', "</head>",
                      "<body>", "<h1>Glowdex remote</h1>", '<div id="keys">' + buttons + "</div>",
                      '<p><label>Brightness <input id="brightness" type="range" min="0" max="255"></label></p>',
                      '<script src="remote.js"></script>', "</body>", "</html>"])


def style_css(_):
    return text_file(["body { font-family: Tahoma, sans-serif; background: #101418; color: #e8e8e8; }",
                      "#keys { display: grid; grid-template-columns: repeat(3, 6em); gap: .5em; }",
                      "button { padding: .8em; border: 0; border-radius: 4px; background: url(buttons.png); }",
                      "button:active { filter: brightness(1.4); }"])


def remote_js(_):
    return text_file(["// Sends remote buttons and the brightness to the Glowdex web interface.",
                      "function send(path) {", "    var r = new XMLHttpRequest();",
                      "    r.open('GET', path, true);", "    r.send();", "}",
                      "document.querySelectorAll('#keys button').forEach(function (b) {",
                      "    b.onclick = function () { send('/key?name=' + b.dataset.key); };", "});",
                      "document.getElementById('brightness').onchange = function () {",
                      "    send('/set?Brightness=' + this.value);", "};"])


def plugin_ini(_):
    return text_file(["[Plugin]", "Server=127.0.0.1", "Port=8080", "RepeatFilter=1", "Timeout=500",
                      "Keymap=keymap.ini"])


def host_ini(path):
    host = os.path.splitext(os.path.basename(path))[0]
    return text_file(["[%s]" % host, "Plugin=Glowdex", "Events=%d" % len(REMOTE_KEYS)] +
                     ["Event%d=Glowdex.%s" % (i + 1, k) for i, k in enumerate(REMOTE_KEYS)])


def host_xml(path):
    host = os.path.splitext(os.path.basename(path))[0]
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<mapping host="%s" plugin="Glowdex">' % host]
    lines += ['  <button name="%s" event="Glowdex.%s"/>' % (k, k) for k in REMOTE_KEYS]
    return text_file(lines + ["</mapping>"])


def readme(title):
    def make(_):
        return text_file([title, "=" * len(title), "",
                          "Glowdex drives an ambient backlight behind the screen and receives infrared remote",
                          "controls. This file stands in for the product documentation in development builds."])
    return make


def licence(_):
    return text_file(["Glowdex licence (development stand-in)", "",
                      "This build carries placeholder files in place of the product's own."])


def history(_):
    return text_file(["1.0  First release of Glowdex.", "0.9  Settings are taken over from Morvane."])


def addon_xml(_):
    return text_file(['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
                      '<addon id="script.glowdex" name="Glowdex" version="1.0.0" provider-name="Glowdex team">',
                      '  <requires>', '    <import addon="xbmc.python" version="2.0"/>', '  </requires>',
                      '  <extension point="xbmc.python.script" library="default.py"/>',
                      '  <extension point="xbmc.addon.metadata">',
                      '    <summary lang="en">Control the Glowdex backlight</summary>',
                      '    <platform>windx</platform>', '  </extension>', '</addon>'])


def default_py(_):
    return text_file(["# Glowdex add-on entry point: tells Glowdex what the media centre is playing.",
                      "import xbmc", "import xbmcaddon", "from resources.lib import glowdex", "",
                      "addon = xbmcaddon.Addon()", "client = glowdex.Client(addon.getSetting('host'),",
                      "                        int(addon.getSetting('port') or 8080))",
                      "client.notify('started')", "while not xbmc.abortRequested:",
                      "    client.notify('playing' if xbmc.Player().isPlaying() else 'idle')",
                      "    xbmc.sleep(1000)", "client.notify('stopped')"])


def glowdex_py(_):
    return text_file(["# Minimal client of the Glowdex web interface.", "import urllib2", "", "",
                      "class Client(object):", "    def __init__(self, host, port):",
                      "        self.base = 'http://%s:%d' % (host or '127.0.0.1', port)", "",
                      "    def notify(self, state):", "        try:",
                      "            urllib2.urlopen(self.base + '/xbmc?state=' + state, timeout=2).close()",
                      "        except Exception:", "            pass"])


def init_py(_):
    return text_file(["# Package marker."])


def settings_xml(_):
    return text_file(['<?xml version="1.0" encoding="utf-8" standalone="yes"?>', "<settings>",
                      '  <setting id="host" type="text" label="30001" default="127.0.0.1"/>',
                      '  <setting id="port" type="number" label="30002" default="8080"/>',
                      '  <setting id="dim" type="bool" label="30003" default="true"/>', "</settings>"])


def strings_xml(path):
    russian = "/Russian/" in path
    texts = (["Адрес Glowdex", "Порт", "Приглушать подсветку при паузе"] if russian else
             ["Glowdex address", "Port", "Dim the backlight on pause"])
    lines = ['<?xml version="1.0" encoding="utf-8" standalone="yes"?>', "<strings>"]
    lines += ['  <string id="%d">%s</string>' % (30001 + i, t) for i, t in enumerate(texts)]
    return text_file(lines + ["</strings>"], "utf-8")


def changelog(_):
    return text_file(["1.0.0", "- First version: reports playback to Glowdex."])


BY_NAME = {
    "readme.txt": readme("Glowdex"), "license.txt": licence, "LICENSE.txt": licence, "history.txt": history,
    "Glowdex.ini": program_ini("Standard"), "GlowdexFull.ini": program_ini("Full"),
    "GlowdexIR.ini": program_ini("IR"), "remotes.ini": remotes, "devices.ini": devices, "effects.ini": effects,
    "keymap.ini": keymap, "plugin.ini": plugin_ini, "index.html": index_html, "style.css": style_css,
    "remote.js": remote_js, "skin.ini": skin_ini, "skins.ini": skins_list, "addon.xml": addon_xml,
    "default.py": default_py, "glowdex.py": glowdex_py, "__init__.py": init_py, "settings.xml": settings_xml,
    "strings.xml": strings_xml, "changelog.txt": changelog,
}


def generic(path):
    """Fallback for names the table does not know, so a renamed manifest entry still gets a stand-in."""
    ext = os.path.splitext(path)[1].lower()
    name = os.path.basename(path)
    if ext == ".bmp":
        return skin_image(path)
    if ext == ".png":
        size = 48 if "icon" in name else 32
        return png(size, size, gradient(colour(name), colour(name, 1), size, size))
    if ext == ".lng":
        return language(path)
    if ext == ".gsc":
        return sample_script(path)
    if ext == ".eff":
        return effect(path)
    if ext == ".xml":
        return host_xml(path)
    if ext == ".ini":
        return host_ini(path)
    return readme(name)(path)


def content(path):
    if path.startswith("plugin/") and os.path.basename(path) == "readme.txt":
        return readme("Glowdex remote-control plug-in")(path)
    if os.path.splitext(path)[1].lower() in (".bmp", ".png"):
        return generic(path)
    maker = BY_NAME.get(os.path.basename(path))
    return maker(path) if maker else generic(path)


def payload_entries(manifest):
    with open(manifest, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            _, base, path = line.split(None, 2)
            if base == "payload":
                yield path


def write(target, data):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    manifest, outdir = sys.argv[1], sys.argv[2]
    for path in payload_entries(manifest):
        if os.path.splitext(path)[1].lower() in (".exe", ".dll"):
            continue
        write(os.path.join(outdir, path), content(path))


if __name__ == "__main__":
    main()
