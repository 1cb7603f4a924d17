#!/usr/bin/python3
"""The solver on large grids of photographs, scored by the usual protocol.

    bench/solve_large.py TILORA_CLI [--seed N] [--work DIR]

No 27-megapixel photograph comes with the project, so the pictures are
built from the McGill set (../shared/corpus/jigsaw): its 20 photographs laid
5 x 4 into one 3780 x 2240 picture, used as it is (8.5 MP, 99 x 99 tiles of
38 x 22 px) and scaled up with Lanczos to 6633 x 3960 (26.3 MP, tiles of
67 x 40 px), plain and with Gaussian noise of sigma 2 added (a scaled-up
picture is smoother than one a camera takes). Each is mixed 99 x 99 with
`tilora-cli mix --seed`, solved with `tilora-cli solve`, and scored: direct
(tiles in their own place) and neighbour (adjacent pairs that were adjacent
on the same side), tiles told apart by their pixels. Wall and processor
time and peak memory of the solve come from /usr/bin/time.
Needs numpy and Pillow (python3-numpy, python3-pil).
"""
import argparse
import os
import subprocess
import sys

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MCGILL = os.path.join(ROOT, "..", "shared", "corpus", "jigsaw", "mcgill")
GRID = 99


def pictures(work):
    mosaic = Image.new("RGB", (5 * 756, 4 * 560))
    for k in range(20):
        photo = Image.open(os.path.join(MCGILL, f"{k + 1}.jpg")).convert("RGB")
        mosaic.paste(photo, ((k % 5) * 756, (k // 5) * 560))
    large = mosaic.resize((67 * GRID, 40 * GRID), Image.LANCZOS)
    pixels = np.asarray(large).astype(np.int16)
    noise = np.random.default_rng(1).normal(0, 2.0, pixels.shape).round().astype(np.int16)
    noisy = Image.fromarray(np.clip(pixels + noise, 0, 255).astype(np.uint8))
    made = []
    for name, picture in (("mosaic 8.5 MP", mosaic), ("scaled 26.3 MP", large), ("scaled 26.3 MP + noise", noisy)):
        path = os.path.join(work, name.replace(" ", "_").replace("+", "n").replace(".", "") + ".bmp")
        picture.save(path)
        made.append((name, path))
    return made


def tile_ids(a):
    th, tw = a.shape[0] // GRID, a.shape[1] // GRID
    return [[a[y * th:(y + 1) * th, x * tw:(x + 1) * tw].tobytes() for x in range(GRID)] for y in range(GRID)]


def score(original, result):
    o = tile_ids(np.asarray(Image.open(original).convert("RGB")))
    r = tile_ids(np.asarray(Image.open(result).convert("RGB")))
    where = {}
    for y in range(GRID):
        for x in range(GRID):
            where.setdefault(o[y][x], (x, y))
    direct = sum(r[y][x] == o[y][x] for y in range(GRID) for x in range(GRID)) / GRID**2
    good = pairs = 0
    for y in range(GRID):
        for x in range(GRID):
            a = where.get(r[y][x])
            for dx, dy in ((1, 0), (0, 1)):
                if x + dx < GRID and y + dy < GRID:
                    b = where.get(r[y + dy][x + dx])
                    pairs += 1
                    good += a is not None and b == (a[0] + dx, a[1] + dy)
    return 100 * direct, 100 * good / pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--work", default="/tmp/tilora-solve-large")
    args = parser.parse_args()
    missing = [k for k in range(1, 21) if not os.path.exists(os.path.join(MCGILL, f"{k}.jpg"))]
    if missing:
        print(f"solve_large.py: skipped, the McGill photographs are not in {MCGILL} "
              "(1.jpg to 20.jpg; docs/benchmarks.md says where to get them)", file=sys.stderr)
        return 0
    os.makedirs(args.work, exist_ok=True)
    print("| Picture | Tiles | Direct | Neighbour | Wall | CPU | Peak memory |")
    print("|---|---|---|---|---|---|---|")
    for name, path in pictures(args.work):
        mixed, solved = path + ".mixed.bmp", path + ".solved.bmp"
        subprocess.run([args.cli, "mix", path, mixed, "--rows", str(GRID), "--cols", str(GRID),
                        "--seed", str(args.seed)], check=True, stderr=subprocess.DEVNULL)
        # Timed by /usr/bin/time: this process's own size would count in a
        # child's peak before it execs.
        stats = path + ".time"
        # Status 3 is a solve that doubts its answer: still an answer to score.
        solve = subprocess.run(["/usr/bin/time", "-o", stats, "-f", "%e %U %S %M", args.cli, "solve", mixed, solved,
                                "--rows", str(GRID), "--cols", str(GRID)])
        if solve.returncode not in (0, 3):
            raise SystemExit(f"solve of {name} failed with status {solve.returncode}")
        with open(stats) as f:
            wall, user, system, peak_kib = (float(v) for v in f.read().split()[-4:])
        cpu = user + system
        os.remove(stats)
        direct, neighbour = score(path, solved)
        w, h = Image.open(path).size
        print(f"| {name} | {w // GRID} x {h // GRID} px | {direct:.1f} % | {neighbour:.1f} % | {wall:.1f} s | "
              f"{cpu:.1f} s | {peak_kib / 1024:.0f} MB |", flush=True)
        for f in (mixed, solved):
            os.remove(f)


if __name__ == "__main__":
    sys.exit(main())
