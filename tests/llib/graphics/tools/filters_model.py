#!/usr/bin/python3
"""A numpy model of the button pictures' disabled and pressed looks.

Reads pixels as 0xAARRGGBB hex words, one a line, from standard input and writes for each the
disabled and the pressed pixel, in the same form, separated by a space.

disabled: colour matrix with red, green and blue rows (0.3, 0.59, 0.11, 0) and alpha row
          (0, 0, 0, 0.5), on straight (not premultiplied) channels.
pressed:  colour controls with saturation 0.25, brightness -0.35, contrast 0.25: colours mixed with
          their luminance (0.2125, 0.7154, 0.0721), brightness added, contrast about 0.5.
"""
import sys

import numpy as np


def to_words(rgba):
    b = np.clip(np.rint(rgba * 255), 0, 255).astype(np.uint32)
    return (b[:, 3] << 24) | (b[:, 0] << 16) | (b[:, 1] << 8) | b[:, 2]


def main():
    words = np.array([int(line, 16) for line in sys.stdin.read().split()], dtype=np.uint32)
    rgba = np.stack([(words >> 16) & 255, (words >> 8) & 255, words & 255, words >> 24], axis=1) / 255.0

    grey = np.array([0.3, 0.59, 0.11, 0.0])
    matrix = np.array([grey, grey, grey, [0.0, 0.0, 0.0, 0.5]])
    disabled = rgba @ matrix.T

    lum = rgba[:, :3] @ np.array([0.2125, 0.7154, 0.0721])
    colours = lum[:, None] + 0.25 * (rgba[:, :3] - lum[:, None])
    colours = (colours - 0.35 - 0.5) * 0.25 + 0.5
    pressed = np.concatenate([colours, rgba[:, 3:]], axis=1)

    for d, p in zip(to_words(disabled), to_words(pressed)):
        print("%08x %08x" % (d, p))


if __name__ == "__main__":
    main()
