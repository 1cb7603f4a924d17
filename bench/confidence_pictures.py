#!/usr/bin/python3
"""The pictures the solver's confidence is calibrated and checked on.

    bench/confidence_pictures.py OUT

Writes 24-bit BMPs into folders under OUT:
  tune/           photographs other than McGill: Debian's python3-skimage
                  (astronaut, chelsea, coffee, both motorcycles, rocket, the
                  immunohistochemistry slide, the retina at half size, the
                  Hubble deep field; camera, coins, moon, cell and the clock
                  in grey) and ../shared/corpus/jpeg (testorig, hopper, and
                  the four quarters of junk_jpeg_header)
  tune-grey/      the colour ones of tune/ turned grey (brightness as JPEG
                  computes it, in all three channels)
  tune-scaled/    tune/ scaled to 75 % (Lanczos), so that the blocks of the
                  JPEG a photograph was no longer fall in step with tiles
  mcgill-grey/    the McGill photographs (../shared/corpus/jigsaw/mcgill)
  mcgill-scaled/  turned grey and scaled as above
A source that is missing is left out with a note; without any, nothing is
written and the status is 0. Needs Pillow (python3-pil).
"""
import os
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"

COLOUR = ["astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png", "motorcycle_right.png",
          "rocket.jpg", "ihc.png", "retina.jpg", "hubble_deep_field.jpg"]
GREY = ["camera.png", "coins.png", "moon.png", "cell.png", "clock_motion.png"]


def grey(picture):
    # ITU-R BT.601 brightness, as a JPEG computes it.
    return picture.convert("L").convert("RGB")


def scaled(picture, percent=75):
    w, h = picture.size
    return picture.resize((max(1, w * percent // 100), max(1, h * percent // 100)), Image.LANCZOS)


def tuning_pictures():
    found = []
    for name in COLOUR + GREY:
        path = os.path.join(SKIMAGE, name)
        if not os.path.exists(path):
            print(f"confidence_pictures: {path} is missing (python3-skimage), left out", file=sys.stderr)
            continue
        picture = Image.open(path).convert("RGB")
        if name == "retina.jpg":
            picture = picture.resize((picture.width // 2, picture.height // 2), Image.LANCZOS)
        found.append((os.path.splitext(name)[0], picture, name in COLOUR))
    jpegs = os.path.join(CORPUS, "jpeg")
    for name in ["ljt-testorig.jpg", "pil-hopper.jpg"]:
        path = os.path.join(jpegs, name)
        if os.path.exists(path):
            found.append((os.path.splitext(name)[0], Image.open(path).convert("RGB"), True))
    path = os.path.join(jpegs, "pil-junk_jpeg_header.jpg")
    if os.path.exists(path):
        whole = Image.open(path).convert("RGB")
        w, h = whole.width // 2, whole.height // 2
        for k, (x, y) in enumerate([(0, 0), (w, 0), (0, h), (w, h)]):
            found.append((f"junk-quarter{k + 1}", whole.crop((x, y, x + w, y + h)), True))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]

    def save(folder, name, picture):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        picture.save(os.path.join(out, folder, name + ".bmp"))

    for name, picture, colour in tuning_pictures():
        save("tune", name, picture)
        save("tune-scaled", name, scaled(picture))
        if colour:
            save("tune-grey", name, grey(picture))
    mcgill = os.path.join(CORPUS, "jigsaw", "mcgill")
    for k in range(1, 21):
        path = os.path.join(mcgill, f"{k}.jpg")
        if not os.path.exists(path):
            continue
        picture = Image.open(path).convert("RGB")
        save("mcgill-grey", str(k), grey(picture))
        save("mcgill-scaled", str(k), scaled(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main())
