#!/usr/bin/env python3
"""Checks that a peer's mix of a picture is a mix: the same size, the strips
past the grid unchanged, and the grid's tiles the picture's tiles in some
order. For bench/compare, on lossless outputs.

    check_mix.py ORIGINAL MIXED ROWS COLS"""
import sys

import numpy as np
from PIL import Image


def main() -> int:
    original = np.asarray(Image.open(sys.argv[1]).convert("RGB"))
    mixed = np.asarray(Image.open(sys.argv[2]).convert("RGB"))
    rows, cols = int(sys.argv[3]), int(sys.argv[4])
    if original.shape != mixed.shape:
        print(f"size {mixed.shape[1]}x{mixed.shape[0]}, not {original.shape[1]}x{original.shape[0]}", file=sys.stderr)
        return 1
    height, width, _ = original.shape
    th, tw = height // rows, width // cols
    if (original[rows * th :] != mixed[rows * th :]).any() or (original[:, cols * tw :] != mixed[:, cols * tw :]).any():
        print("the strips past the grid changed", file=sys.stderr)
        return 1

    def tiles(picture):
        return sorted(picture[r * th : (r + 1) * th, c * tw : (c + 1) * tw].tobytes() for r in range(rows) for c in range(cols))

    if tiles(original) != tiles(mixed):
        print("the tiles are not the picture's tiles", file=sys.stderr)
        return 1
    if (original == mixed).all():
        print("nothing moved", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
