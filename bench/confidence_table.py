#!/usr/bin/python3
"""How well the solver's confidence tells good solves from bad ones.

    bench/confidence_table.py SOLVE_JIGSAW [--work DIR] [--jobs N]

Runs SOLVE_JIGSAW (bench/solve_jigsaw, a release build) over the McGill
photographs (../shared/corpus/jigsaw/mcgill) and the tuning pictures
(bench/confidence_pictures.py, written into DIR) in every variant below,
collects each solve's share of tiles right and its confidence, and prints,
for each set, how the confidence of the solves with at least 99 % of their
tiles right is spread against that of those with under 90 % right, and
how many of each the solver calls doubtful. A solve with a grid one count
off (--wrong-grid) has every tile wrong. A set whose pictures are missing
is left out with a note; with none, nothing runs and the status is 0.
Every solve's line goes to DIR/confidence/*.txt, the table to standard
output and DIR/confidence/results.md. N solves at a time (default 4).
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MCGILL = os.path.join(ROOT, "..", "shared", "corpus", "jigsaw", "mcgill")

# (name, solve_jigsaw arguments, folder) for the tuning pictures; the McGill
# runs use the same variants with the set's own 20 x 27 grid.
TUNING = [
    ("clean, 28 px", ["--tile", "28"], "tune"),
    ("clean, 28 px, other seeds", ["--tile", "28", "--seed", "777"], "tune"),
    ("clean, 20 px", ["--tile", "20"], "tune"),
    ("grey, 28 px", ["--tile", "28"], "tune-grey"),
    ("scaled, 28 px", ["--tile", "28"], "tune-scaled"),
    ("JPEG 90, 28 px", ["--tile", "28", "--jpeg", "90"], "tune"),
    ("JPEG 75, 28 px", ["--tile", "28", "--jpeg", "75"], "tune"),
    ("JPEG 90, scaled", ["--tile", "28", "--jpeg", "90"], "tune-scaled"),
    ("JPEG 75, grey", ["--tile", "28", "--jpeg", "75"], "tune-grey"),
    ("Type 2, 28 px", ["--type", "2", "--tile", "28"], "tune"),
    ("Type 2, 20 px", ["--type", "2", "--tile", "20"], "tune"),
    ("6 x 8", ["--rows", "6", "--cols", "8"], "tune"),
    ("12 x 16", ["--rows", "12", "--cols", "16"], "tune"),
    ("grid found", ["--tile", "28", "--find-grid"], "tune"),
    ("a count off, 28 px", ["--wrong-grid", "--tile", "28"], "tune"),
    ("a count off, grey", ["--wrong-grid", "--tile", "28"], "tune-grey"),
    ("a count off, scaled, 20 px", ["--wrong-grid", "--tile", "20"], "tune-scaled"),
]
GRID = ["--rows", "20", "--cols", "27"]
MCGILL_RUNS = [
    ("clean", GRID, None),
    ("Type 2", ["--type", "2"] + GRID, None),
    ("JPEG 90", GRID + ["--jpeg", "90"], None),
    ("JPEG 75", GRID + ["--jpeg", "75"], None),
    ("Type 2, JPEG 90", ["--type", "2"] + GRID + ["--jpeg", "90"], None),
    ("grey", GRID, "mcgill-grey"),
    ("grey, JPEG 90", GRID + ["--jpeg", "90"], "mcgill-grey"),
    ("scaled, 28 px", ["--tile", "28"], "mcgill-scaled"),
    ("6 x 8", ["--rows", "6", "--cols", "8"], None),
    ("12 x 16", ["--rows", "12", "--cols", "16"], None),
    ("grid found", ["--find-grid"], None),
    ("a count off", ["--wrong-grid"] + GRID, None),
    ("a count off, 9 x 12", ["--wrong-grid", "--rows", "9", "--cols", "12"], None),
]

LINE = re.compile(r"confidence ([0-9.]+)")
DIRECT = re.compile(r"direct +([0-9.]+)%")


def run(program, args, files, out):
    with open(out, "w") as sink:
        subprocess.run([program] + args + files, stdout=sink, stderr=subprocess.STDOUT, check=True)
    solves = []
    for line in open(out):
        m = LINE.search(line)
        if not m:
            continue
        if "scores 0" in line:
            right = 0.0
        else:
            right = float(DIRECT.search(line).group(1)) / 100
        solves.append((right, float(m.group(1)), "doubtful" in line))
    return solves


def table(name, solves):
    good = [s for s in solves if s[0] >= 0.99]
    bad = [s for s in solves if s[0] < 0.9]
    rows = [f"**{name}**: {len(solves)} solves, {len(good)} with >= 99 % of tiles right, "
            f"{len(bad)} with < 90 % right.", "",
            "| confidence | >= 99 % right | < 90 % right |", "|---|---|---|"]
    counts = []
    for k in range(9, -1, -1):
        lo, hi = k / 10, (k + 1) / 10
        inside = lambda s: lo <= s[1] < hi or (k == 9 and s[1] >= 1.0)  # noqa: E731
        counts.append((lo, hi, sum(1 for s in good if inside(s)), sum(1 for s in bad if inside(s))))
    # Bars of up to 30 marks, each column scaled to its own largest count.
    most = (max([c[2] for c in counts] + [1]), max([c[3] for c in counts] + [1]))
    def cell(n, top):
        return f"{n} `{'#' * max(1, round(30 * n / top))}`" if n else "0"

    for lo, hi, g, b in counts:
        rows.append(f"| {int(lo * 100)}-{int(hi * 100)} % | {cell(g, most[0])} | {cell(b, most[1])} |")
    pairs = [(g[1], b[1]) for g in good for b in bad]
    above = sum(1 for g, b in pairs if g > b) / len(pairs) if pairs else float("nan")
    rows += ["",
             f"Doubtful (exit status 3): {sum(s[2] for s in good)} of {len(good)} solves >= 99 % right, "
             f"{sum(s[2] for s in bad)} of {len(bad)} under 90 %; a solve >= 99 % right has the higher "
             f"confidence in {100 * above:.1f} % of the pairs.", ""]
    return "\n".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("--work", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--jobs", type=int, default=4)
    options = parser.parse_args()
    out = os.path.join(options.work, "confidence")
    os.makedirs(out, exist_ok=True)
    pictures = os.path.join(options.work, "confidence-pictures")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "confidence_pictures.py"), pictures], check=True)

    def files_in(folder):
        path = os.path.join(pictures, folder)
        return sorted(os.path.join(path, f) for f in os.listdir(path)) if os.path.isdir(path) else []

    mcgill = [os.path.join(MCGILL, f"{k}.jpg") for k in range(1, 21)]
    jobs = []
    if all(os.path.exists(p) for p in mcgill):
        for name, args, folder in MCGILL_RUNS:
            jobs.append(("McGill", name, args, files_in(folder) if folder else mcgill))
    else:
        print("confidence_table: the McGill photographs are not in ../shared/corpus/jigsaw/mcgill; left out",
              file=sys.stderr)
    if files_in("tune"):
        for name, args, folder in TUNING:
            jobs.append(("tuning pictures", name, args, files_in(folder)))
    else:
        print("confidence_table: no tuning pictures (python3-skimage, ../shared/corpus/jpeg); left out",
              file=sys.stderr)
    jobs = [j for j in jobs if j[3]]
    if not jobs:
        return 0
    results = {}
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {}
        for k, (group, name, args, files) in enumerate(jobs):
            log = os.path.join(out, f"{k:02d}-{re.sub('[^a-z0-9]+', '-', (group + ' ' + name).lower())}.txt")
            futures[pool.submit(run, options.program, args, files, log)] = (group, name)
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    text = []
    for group in ["McGill", "tuning pictures"]:
        solves = [s for (g, _), v in results.items() if g == group for s in v]
        if solves:
            text.append(table(f"{group} ({len({n for (g, n) in results if g == group})} variants)", solves))
    text.append("Variants: " + "; ".join(f"{g}: {n} ({len(v)})" for (g, n), v in sorted(results.items())) + ".")
    report = "\n".join(text) + "\n"
    sys.stdout.write(report)
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
