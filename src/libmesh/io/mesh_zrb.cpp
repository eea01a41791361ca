#include "mesh_zrb.h"

#include <zomra/io/ZRBStreamer.h>
#include <zomra/log/Log.h>

namespace zomra {

bool MeshWriterZRB::write(const QString& path, const MeshWriteData& data)
{
    const std::vector<Eigen::Vector3f> points = data.points();
    const std::vector<geom3d::TTriangle<int>> triangles = data.triangles();
    const std::vector<float> densities = data.densities();
    const std::vector<color::rgb_t> colors = data.colors();
    const std::vector<Eigen::Vector2f> uvs = data.uvs();
    const QString texfile = data.texfile();
    const QByteArray texBytes = texfile.toUtf8();

    io::ZRBStreamer zrb;
    bool ok = zrb.openWrite(path) && zrb.makePoints(points.size()) && zrb.makeTriangles(triangles.size());
    if (ok && !densities.empty())
        ok = zrb.makeDensities(densities.size());
    if (ok && !colors.empty())
        ok = zrb.makeColors(colors.size());
    if (ok && !uvs.empty())
        ok = zrb.makeUVs(uvs.size());
    if (ok && !texBytes.isEmpty())
        ok = zrb.makeTexFile(uint64_t(texBytes.size()));
    ok = ok && zrb.writeHeader() && zrb.writePoints(points) && zrb.writeTriangles(triangles);
    if (ok && !densities.empty())
        ok = zrb.writeDensities(densities);
    if (ok && !colors.empty())
        ok = zrb.writeColors(colors);
    if (ok && !uvs.empty())
        ok = zrb.writeUVs(uvs);
    if (ok && !texBytes.isEmpty())
        ok = zrb.writeTexFile(texfile);
    // Closing puts the file in place; a failed write leaves the old file.
    ok = zrb.close() && ok;
    if (!ok)
        log_error() << "Failed to write mesh: " << path;
    return ok;
}

bool MeshReaderZRB::read(const QString& path, MeshReadData& data)
{
    io::ZRBStreamer zrb;
    const bool ok = zrb.openRead(path) && zrb.readPoints(data.points()) && zrb.readTriangles(data.triangles())
                    && zrb.readDensities(data.densities()) && zrb.readColors(data.colors())
                    && zrb.readUVs(data.uvs()) && zrb.readTexFile(data.texfile());
    if (!ok) {
        log_error() << "Failed to read mesh: " << path;
        return false;
    }
    return data.build();
}

} // namespace zomra
