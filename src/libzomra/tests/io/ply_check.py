#!/usr/bin/env python3
"""Independent reader of binary little-endian PLY files.

Usage: ply_check.py FILE
Parses the header after the published PLY grammar, walks every element of
the body with the declared property types (list properties included) and
prints "<element> <count>" per element plus the first vertex's x y z.
Exits 1 with the reason when the body does not match the header exactly.
"""
import struct
import sys

TYPES = {
    "char": "b", "int8": "b", "uchar": "B", "uint8": "B",
    "short": "h", "int16": "h", "ushort": "H", "uint16": "H",
    "int": "i", "int32": "i", "uint": "I", "uint32": "I",
    "float": "f", "float32": "f", "double": "d", "float64": "d",
}


def fail(reason):
    print(reason)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    end = data.find(b"end_header\n")
    if not data.startswith(b"ply\n") or end < 0:
        fail("not a PLY header")
    lines = data[:end].decode("ascii").split("\n")[1:]
    elements = []
    for line in lines:
        words = line.split()
        if not words or words[0] in ("comment", "obj_info"):
            continue
        if words[0] == "format":
            if words[1] != "binary_little_endian" or words[2] != "1.0":
                fail("format " + " ".join(words[1:]))
        elif words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property":
            if words[1] == "list":
                elements[-1][2].append((words[4], TYPES[words[2]], TYPES[words[3]]))
            else:
                elements[-1][2].append((words[2], None, TYPES[words[1]]))
        else:
            fail("header line " + line)
    pos = end + len(b"end_header\n")
    first_vertex = None
    for name, count, props in elements:
        for i in range(count):
            values = {}
            for prop, count_type, value_type in props:
                if count_type is None:
                    (values[prop],) = struct.unpack_from("<" + value_type, data, pos)
                    pos += struct.calcsize(value_type)
                else:
                    (n,) = struct.unpack_from("<" + count_type, data, pos)
                    pos += struct.calcsize(count_type)
                    values[prop] = struct.unpack_from("<%d%s" % (n, value_type), data, pos)
                    pos += n * struct.calcsize(value_type)
            if name == "vertex" and i == 0:
                first_vertex = (values["x"], values["y"], values["z"])
        print(name, count)
    if pos != len(data):
        fail("body size %d, header describes %d" % (len(data) - end, pos - end))
    if first_vertex is not None:
        print("first", "%.3f %.3f %.3f" % first_vertex)


if __name__ == "__main__":
    main()
