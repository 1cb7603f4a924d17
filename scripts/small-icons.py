#!/usr/bin/env python3
"""Writes the 16- and 24-px application icons from the pixel maps below.

At these sizes a render of data/org.tilora.Tilora.svg smears the arrow and
the grid lines over half pixels, so they are drawn by hand: the same 3 x 3
grid and arrow, every line on whole pixels. Run from anywhere; it rewrites
data/icons/16x16 and data/icons/24x24.
"""
import pathlib
import struct
import zlib

# The SVG's colours.
NAVY = (0x2B, 0x3A, 0x55)
COLOURS = {
    ".": None,
    "n": NAVY + (0x70,),  # the rounded corners
    "N": NAVY + (0xFF,),
    "Y": (0xF2, 0xC1, 0x4E, 0xFF),
    "O": (0xF7, 0x81, 0x54, 0xFF),
    "T": (0x4D, 0x90, 0x78, 0xFF),
    "M": (0xB4, 0x43, 0x6C, 0xFF),
    "G": (0x5F, 0xAD, 0x56, 0xFF),
    "W": (0xFF, 0xFF, 0xFF, 0xFF),
}

# Tiles of 4 px between 1-px lines; the arrow leaves the top middle tile to
# the right and turns down into the right middle one.
ICON_16 = """
nNNNNNNNNNNNNNNn
NYYYYNOOOONTTTTN
NYYYYNOOOONTTTTN
NYYYYNOWWWNTTTTN
NYYYYNOOOOWTTTTN
NNNNNNNNNNNWNNNN
NMMMMNYYYYNGWGGN
NMMMMNYYYYWGWGWN
NMMMMNYYYYNWWWGN
NMMMMNYYYYNGWGGN
NNNNNNNNNNNNNNNN
NTTTTNMMMMNOOOON
NTTTTNMMMMNOOOON
NTTTTNMMMMNOOOON
NTTTTNMMMMNOOOON
nNNNNNNNNNNNNNNn
"""

# Tiles of 6 px, a clear pixel round the frame as at the larger sizes.
ICON_24 = """
........................
.nNNNNNNNNNNNNNNNNNNNNn.
.NYYYYYYNOOOOOONTTTTTTN.
.NYYYYYYNOOOOOONTTTTTTN.
.NYYYYYYNOOOOOONTTTTTTN.
.NYYYYYYNOOOWWWNTTTTTTN.
.NYYYYYYNOOOOOOWWTTTTTN.
.NYYYYYYNOOOOOONTWTTTTN.
.NNNNNNNNNNNNNNNNNWNNNN.
.NMMMMMMNYYYYYYNGGWGGGN.
.NMMMMMMNYYYYYYNGGGWGGN.
.NMMMMMMNYYYYYYNGWGWGWN.
.NMMMMMMNYYYYYYNGGWWWGN.
.NMMMMMMNYYYYYYNGGGWGGN.
.NMMMMMMNYYYYYYNGGGGGGN.
.NNNNNNNNNNNNNNNNNNNNNN.
.NTTTTTTNMMMMMMNOOOOOON.
.NTTTTTTNMMMMMMNOOOOOON.
.NTTTTTTNMMMMMMNOOOOOON.
.NTTTTTTNMMMMMMNOOOOOON.
.NTTTTTTNMMMMMMNOOOOOON.
.NTTTTTTNMMMMMMNOOOOOON.
.nNNNNNNNNNNNNNNNNNNNNn.
........................
"""


def png(rows):
    """An 8-bit RGBA PNG of the pixel map."""
    size = len(rows)
    assert all(len(row) == size for row in rows), "a map is square"
    raw = b""
    for row in rows:
        raw += b"\0" + b"".join(bytes(COLOURS[c] or (0, 0, 0, 0)) for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    icons = pathlib.Path(__file__).resolve().parent.parent / "data" / "icons"
    for pixels in (ICON_16, ICON_24):
        rows = pixels.split()
        path = icons / f"{len(rows)}x{len(rows)}" / "org.tilora.Tilora.png"
        path.write_bytes(png(rows))
        print(path)


if __name__ == "__main__":
    main()
