#!/usr/bin/env python3
"""Independent rigid fit for the frame-generation tests: the SVD-based
least-squares rotation (with the reflection guard) and translation that
carry point set A onto point set B.

Input (file named on the command line): blocks of "n", then n lines
"ax ay az bx by bz". Output: one line per block with the nine entries of R
(row-major) and the three of t, each printed with 17 significant digits."""
import sys

import numpy as np


def fit(a, b):
    ca, cb = a.mean(axis=0), b.mean(axis=0)
    h = (a - ca).T @ (b - cb)
    u, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1.0, 1.0, d]) @ u.T
    return r, cb - r @ ca


def main():
    words = open(sys.argv[1]).read().split()
    at = 0
    while at < len(words):
        n = int(words[at])
        at += 1
        rows = np.array([float(w) for w in words[at:at + 6 * n]]).reshape(n, 6)
        at += 6 * n
        r, t = fit(rows[:, :3], rows[:, 3:])
        print(" ".join("%.17g" % v for v in list(r.ravel()) + list(t)))


main()
