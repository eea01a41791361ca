#include "mesh_io.h"

#include "core/mesh_impl.h"
#include "mesh_zrb.h"

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <memory>

namespace zomra {

MeshIO::FileType MeshIO::detectFileType(const QString& path)
{
    static const struct {
        const char* ext;
        FileType type;
    } kTypes[] = {{".zrb", ZRB}, {".obj", OBJ}, {".ply", PLY}, {".fbx", FBX}, {".dae", DAE}, {".dxf", DXF}};
    for (const auto& t : kTypes) {
        if (text::iends_with(path, QString::fromLatin1(t.ext)))
            return t.type;
    }
    return UNKNOWN;
}

// The FBX, DAE and DXF mesh files need the FBX SDK, which this build does not
// link: they are refused like an unknown format.
bool MeshIO::read(const QString& path, MeshImpl& mesh)
{
    std::unique_ptr<IMeshReader> reader;
    switch (detectFileType(path)) {
    case OBJ:
    case PLY:
        return mesh.loadOpenMesh(path);
    case ZRB:
        reader = std::make_unique<MeshReaderZRB>();
        break;
    default:
        log_error() << "Read mesh: Unsupported file format.";
        return false;
    }
    MeshReadData data(mesh);
    return reader->read(path, data);
}

bool MeshIO::write(const QString& path, const MeshImpl& mesh, geo::LinearUnits units)
{
    std::unique_ptr<IMeshWriter> writer;
    switch (detectFileType(path)) {
    case OBJ:
    case PLY:
        return mesh.saveOpenMesh(path);
    case ZRB:
        writer = std::make_unique<MeshWriterZRB>();
        break;
    default:
        log_error() << "Write mesh: Unsupported file format.";
        return false;
    }
    const MeshWriteData data(mesh, units);
    return writer->write(path, data);
}

} // namespace zomra
