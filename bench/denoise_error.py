#!/usr/bin/env python3
"""Measures how far an offline still stands from the converged image with
and without its denoise.

    bench/denoise_error.py [--scene FILE] [--width W --height H]
                           [--counts LIST] [--reference N] [--console FILE] [--keep DIR]

Renders the scene headless at each of the counts twice, with the default
denoise and with `-denoiser=0`, and once raw at the reference count, all as
linear EXR, and prints for each count the relative RMS error of each still's
luminance against the reference (the RMS of the differences over the
reference's mean), their ratio (denoised over raw) and the ratio of the two
stills' mean luminance. `--keep DIR` keeps the images there and takes the
reference already in it (of the same scene, size and count).
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cycles_compare import read_exr  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def luminance(path):
    _, _, c = read_exr(path)
    return [0.2126 * r + 0.7152 * g + 0.0722 * b for r, g, b in zip(c["R"], c["G"], c["B"])]


def render(args, work, samples, extra, name):
    image = os.path.join(work, name + ".exr")
    command = [args.console, "-headless", "-quiet", "-sceneFile", args.scene, "-outputFile", image,
               "-outputWidth=%d" % args.width, "-outputHeight=%d" % args.height,
               "-samples=%d" % samples] + extra
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, cwd=work)
    return luminance(image)


def error(image, reference):
    mean = sum(reference) / len(reference)
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(image, reference)) / len(reference)) / mean


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scene", default=os.path.join(ROOT, "scenes", "sample.klscene"))
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=180)
    parser.add_argument("--counts", default="16,64")
    parser.add_argument("--reference", type=int, default=4096)
    parser.add_argument("--console", default=os.path.join(ROOT, "build", "bin", "pellorn_console"))
    parser.add_argument("--keep", metavar="DIR", help="keep the images in DIR and reuse its reference")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        kept = os.path.join(work, "reference.exr")
        reference = luminance(kept) if args.keep and os.path.exists(kept) else render(
            args, work, args.reference, ["-denoiser=0"], "reference")
        print("samples  raw error  denoised error  ratio  mean ratio")
        for count in (int(c) for c in args.counts.split(",")):
            raw = render(args, work, count, ["-denoiser=0"], "raw%d" % count)
            denoised = render(args, work, count, [], "denoised%d" % count)
            raw_error, denoised_error = error(raw, reference), error(denoised, reference)
            print("%7d  %9.4f  %14.4f  %5.3f  %10.4f" % (count, raw_error, denoised_error, denoised_error / raw_error,
                                                        sum(denoised) / sum(raw)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
