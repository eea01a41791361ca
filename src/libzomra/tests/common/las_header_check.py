#!/usr/bin/env python3
"""Independent check of a LAS 1.2 file against the published header layout.

Usage: las_header_check.py FILE POINTS FORMAT
Exits 0 when the header, the WKT record and every point record agree with
the layout and the extent; prints the reason and exits 1 otherwise.
"""
import struct
import sys


def main():
    path, expected_points, expected_format = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    data = open(path, "rb").read()
    (sig, source_id, encoding, guid, vmaj, vmin, system, software, day, year, header_size, point_offset,
     vlr_count, fmt, rec_len, count) = struct.unpack_from("<4sHH16sBB32s32sHHHIIBHI", data, 0)
    by_return = struct.unpack_from("<5I", data, 111)
    sx, sy, sz, ox, oy, oz = struct.unpack_from("<6d", data, 131)
    maxx, minx, maxy, miny, maxz, minz = struct.unpack_from("<6d", data, 179)
    checks = [
        (sig == b"LASF", "signature"),
        ((vmaj, vmin) == (1, 2), "version"),
        (header_size == 227, "header size"),
        (fmt == expected_format, "point format"),
        (rec_len == {0: 20, 1: 28, 2: 26, 3: 34}[fmt], "record length"),
        (count == expected_points and by_return[0] == count, "point count"),
        ((sx, sy, sz) == (0.001, 0.001, 0.001), "scale"),
        (all(o % 1000 == 0 for o in (ox, oy, oz)), "offset multiple of 1000"),
        (point_offset + count * rec_len == len(data), "file size"),
    ]
    pos = header_size
    for _ in range(vlr_count):
        user = struct.unpack_from("<16s", data, pos + 2)[0].rstrip(b"\0")
        rid, length = struct.unpack_from("<HH", data, pos + 18)
        checks.append((user == b"LASF_Projection" and rid == 2112, "WKT record"))
        wkt = data[pos + 54:pos + 54 + length]
        checks.append((wkt.endswith(b"\0") and wkt.startswith((b"PROJCS", b"GEOGCS", b"LOCAL_CS")), "WKT text"))
        pos += 54 + length
    checks.append((pos == point_offset, "records end at the point data"))
    for i in range(count):
        x, y, z = struct.unpack_from("<3i", data, point_offset + i * rec_len)
        px, py, pz = x * sx + ox, y * sy + oy, z * sz + oz
        inside = minx - 1e-3 <= px <= maxx + 1e-3 and miny - 1e-3 <= py <= maxy + 1e-3 and minz - 1e-3 <= pz <= maxz + 1e-3
        checks.append((inside, "point %d inside the extent" % i))
    failed = [name for ok, name in checks if not ok]
    if failed:
        print("LAS check failed:", ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
