#pragma once
// The library's own binary mesh file (.zrb): points and triangles, then, when
// the mesh has them, densities, vertex colours, corner texture coordinates
// and the texture file name, as arrays of the platform's ZRB streamer.

#include "mesh_rw.h"

namespace zomra {

class MeshReaderZRB : public IMeshReader {
public:
    bool read(const QString& path, MeshReadData& data) override;
};

class MeshWriterZRB : public IMeshWriter {
public:
    bool write(const QString& path, const MeshWriteData& data) override;
};

} // namespace zomra
