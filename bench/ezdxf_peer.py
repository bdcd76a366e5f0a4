"""The transformation a Python user would write with ezdxf: read the drawing,
apply one 4 x 4 matrix to every entity of the model space, save it.

    /usr/bin/python3 ezdxf_peer.py INPUT_DXF OUTPUT_DXF M00 M01 ... M33

The sixteen numbers are the sheet matrix row after row, acting on the column
vector (x, y, z, 1), as the program holds it. Prints one line of seconds:
read, transform, save and their sum.
"""

import sys
import time

import ezdxf
from ezdxf.math import Matrix44


def main():
    if len(sys.argv) != 19:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    m = [float(v) for v in sys.argv[3:]]
    # ezdxf multiplies row vectors from the left: its matrix is the transpose.
    matrix = Matrix44([m[4 * j + i] for i in range(4) for j in range(4)])

    start = time.perf_counter()
    doc = ezdxf.readfile(source)
    read = time.perf_counter()
    entities = 0
    for entity in doc.modelspace():
        entity.transform(matrix)
        entities += 1
    transformed = time.perf_counter()
    doc.saveas(target)
    saved = time.perf_counter()
    print("ezdxf %s: read %.3f s, transform %.3f s (%d entities), save %.3f s, total %.3f s"
          % (ezdxf.__version__, read - start, transformed - read, entities, saved - transformed,
             saved - start))


if __name__ == "__main__":
    main()
