#!/usr/bin/env python3
"""GET / end to end: the status page of a real `pindrel serve`, rendered by headless Chromium.
The screenshot must not be blank and must show the charts' colours; the DOM Chromium built
must carry the counts this test produced. The screenshot is kept in PINDREL_ARTIFACT_DIR."""
import html.parser
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

import harness

ARTIFACTS = os.environ.get("PINDREL_ARTIFACT_DIR", tempfile.gettempdir())
CHROMIUM_TIMEOUT = 90
# Colours the page draws only for data: CHECKMA's line and latency bars (its legend square
# alone is 144 pixels) and the refusal bars.
CHECKMA_BLUE = (0x1F, 0x77, 0xB4)
REFUSAL_RED = (0xC6, 0x28, 0x28)
DRAWN_FOR_DATA = 1000  # pixels


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def render(url, *mode):
    """Runs headless Chromium once on `url` with `mode` (--dump-dom or --screenshot=...)."""
    profile = tempfile.mkdtemp(prefix="pindrel-chromium-")
    try:
        args = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--window-size=1000,1400"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        result = subprocess.run(args + list(mode) + [url], capture_output=True,
                                timeout=CHROMIUM_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("chromium failed: %s" % result.stderr.decode("utf-8", "replace"))
        return result.stdout.decode("utf-8")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


class Texts(html.parser.HTMLParser):
    """The text of every element that has an id."""

    def __init__(self):
        super().__init__()
        self.by_id, self.open = {}, []

    def handle_starttag(self, tag, attrs):
        self.open.append(dict(attrs).get("id"))

    def handle_endtag(self, tag):
        if self.open:
            self.open.pop()

    def handle_data(self, data):
        for element in self.open:
            if element:
                self.by_id[element] = self.by_id.get(element, "") + data


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class StatusPageTest(harness.HostTest):
    def test_renders_in_chromium_with_the_counts_produced(self):
        if chromium() is None:
            if os.environ.get("CI") == "true":
                self.fail("chromium is not installed (scripts/deps.sh installs it)")
            self.skipTest("chromium is not installed")
        server = self.serve()
        conn = server.http()
        for _ in range(3):
            server.post(harness.cheque(zpma="000000"), connection=conn)  # wrong code
        for _ in range(2):
            server.post(harness.call_message("GETKEY"), connection=conn)
        server.post("<REQUEST>", connection=conn)
        conn.close()
        harness.wait_for(lambda: "pindrel_http_responses_total{status=\"200\"} 6"
                         in server.get("/metrics")[1])

        status, page = server.get("/")
        self.assertEqual(status, 200)
        self.assertIn('<meta http-equiv="refresh"', page)
        self.assertNotIn("<script", page)

        url = "http://%s:%d/" % server.address
        dom = Texts()
        dom.feed(render(url, "--dump-dom"))
        expected = {
            "requests-CHECKMA-0": "3", "requests-CHECKMA-total": "3",
            "requests-GETKEY-1": "2", "requests-ill_formed-0": "1",
            "refusals-wrong_code": "3", "refusals-ill_formed_request": "1",
            "refusals-cheque_lost": "0", "database": "正常 ok",
        }
        for element, text in expected.items():
            self.assertEqual(dom.by_id.get(element, "").strip(), text, element)
        self.assertTrue(dom.by_id.get("version"))

        os.makedirs(ARTIFACTS, exist_ok=True)
        screenshot = os.path.join(ARTIFACTS, "status_page.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        render(url, "--screenshot=" + screenshot)
        with open(screenshot, "rb") as f:
            width, height, rows = decode_png(f.read())
        self.assertEqual((width, height), (1000, 1400))
        pixels = [p for row in rows for p in row]
        background = max(set(pixels[::97]), key=pixels[::97].count)
        drawn = sum(1 for p in pixels if not near(p, background, 8))
        self.assertGreater(drawn / len(pixels), 0.02, "the screenshot is nearly blank")
        for colour, what in ((CHECKMA_BLUE, "CHECKMA's line and bars"),
                             (REFUSAL_RED, "the refusal bars")):
            self.assertGreater(sum(1 for p in pixels if near(p, colour, 6)), DRAWN_FOR_DATA,
                               "%s are not drawn" % what)
        self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    harness.main()
