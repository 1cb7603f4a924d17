#!/usr/bin/env python3
"""The mix as a numpy + Pillow user would write it, for bench/compare.

    numpy_mix.py IN OUT ROWS COLS SEED

The picture is cut into ROWS x COLS tiles of (width // COLS) x
(height // ROWS), shuffled, and put back over the picture, so the strips
past the grid stay. A .jpg OUT is saved at quality 90 with 2x2 chroma
subsampling, as Tilora saves it."""
import sys

import numpy as np
from PIL import Image


def main() -> int:
    src, dst, rows, cols, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    Image.MAX_IMAGE_PIXELS = None  # a 96 MP picture is wanted here, not a decompression bomb
    picture = np.asarray(Image.open(src).convert("RGB"))
    height, width, channels = picture.shape
    th, tw = height // rows, width // cols
    grid = picture[: rows * th, : cols * tw]
    # (rows, th, cols, tw, c) -> one tile per index, in row-major order.
    tiles = grid.reshape(rows, th, cols, tw, channels).swapaxes(1, 2).reshape(rows * cols, th, tw, channels)
    order = np.random.default_rng(seed).permutation(rows * cols)
    mixed = picture.copy()
    mixed[: rows * th, : cols * tw] = (
        tiles[order].reshape(rows, cols, th, tw, channels).swapaxes(1, 2).reshape(rows * th, cols * tw, channels)
    )
    out = Image.fromarray(mixed)
    if dst.lower().endswith((".jpg", ".jpeg")):
        out.save(dst, quality=90, subsampling=2)
    else:
        out.save(dst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
