"""How many pieces of a .pvtu hold a point in a box: a check that a
boundary (a cavity's faces) lies on several ranks.

usage: pieces_in_box.py RESULT.pvtu XMIN XMAX YMIN YMAX ZMIN ZMAX
prints: the number of pieces with a point in the box (to 1e-9)
"""
import sys

import numpy as np

from compare_fields import pieces_of, read_piece


def main():
    pvtu = sys.argv[1]
    lo = np.array([float(v) for v in sys.argv[2:8:2]]) - 1e-9
    hi = np.array([float(v) for v in sys.argv[3:8:2]]) + 1e-9
    count = 0
    for piece in pieces_of(pvtu):
        p = read_piece(piece).points
        if np.any(np.all((p >= lo) & (p <= hi), axis=1)):
            count += 1
    print(count)


if __name__ == "__main__":
    main()
