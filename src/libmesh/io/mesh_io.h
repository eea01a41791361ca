#pragma once
// The mesh library's one entry for reading and writing mesh files; the
// format is chosen by the end of the file name.

#include <zomra/geo/CoordSystem.h>

#include <QString>

namespace zomra {

class MeshImpl;

class MeshIO {
public:
    // The values are part of the interface (callers compare with OBJ).
    enum FileType { ZRB = 0, OBJ = 1, PLY = 2, FBX = 3, DAE = 4, DXF = 5, UNKNOWN = 6 };

    // By the end of the path, letter case ignored; the file is not opened.
    static FileType detectFileType(const QString& path);
    // True when the file was read and the mesh built from it.
    static bool read(const QString& path, MeshImpl& mesh);
    // True when the file was written. The unit is that of the coordinates.
    static bool write(const QString& path, const MeshImpl& mesh, geo::LinearUnits units);
};

} // namespace zomra
