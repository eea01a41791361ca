#include "libzomra/io/zomra_gdal_files.h"

#include "libzomra/io/zomra_workspace.h"

#include <zomra/file/File.h>
#include <zomra/text/Text.h>

#include <gdal_priv.h>

#include <exception>

namespace zomra::gdal {

bool isPNG(const QString& path) { return text::iends_with(path, QStringLiteral(".png")); }

bool isJPEG(const QString& path)
{
    return text::iends_with(path, QStringLiteral(".jpg")) || text::iends_with(path, QStringLiteral(".jpeg"));
}

bool isJP2(const QString& path) { return text::iends_with(path, QStringLiteral(".jp2")); }

bool isRaster(const QString& path) { return isPNG(path) || isJPEG(path) || isJP2(path); }

bool isMEM(const QString& path) { return text::iends_with(path, QStringLiteral(".mem")); }

bool saveTFW(const Workspace& ws, const QString& path)
{
    // Multiplied by the double constant (not divided by 100000), as the
    // GeoTIFF geotransform is. A world file gives the centre of the
    // upper-left pixel: the corner moved by half a pixel along both axes,
    // with the signs of the pixel width (+) and height (-).
    const double res = static_cast<double>(ws.resolution()) * 1e-5;
    const double x = static_cast<double>(ws.xmin()) * 1e-5 + 0.5 * res;
    const double y = -(static_cast<double>(ws.ymin()) * 1e-5) - 0.5 * res;
    const auto num = [](double v) { return QString("%1").arg(v, 0, 'f', 12); };
    const QString text = num(res) + "\n0\n0\n" + num(-res) + "\n" + num(x) + "\n" + num(y) + "\n";
    return file::writeText(path, text);
}

bool savePRJ(const QString& wkt, const QString& path) { return file::writeText(path, wkt); }

QString path2tfw(const QString& path) { return file::basepath(path) + QStringLiteral(".tfw"); }

QString path2prj(const QString& path) { return file::basepath(path) + QStringLiteral(".prj"); }

QString tile2path(const QString& path, int col, int row)
{
    return file::basepath(path) + QStringLiteral("_%1_%2").arg(col).arg(row) + file::extension(path);
}

bool path2tile(const QString& tilePath, QString& path, int& col, int& row)
{
    path = tilePath;
    col = 0;
    row = 0;
    const QStringList parts = text::tokenize(file::basename(tilePath), QStringLiteral("_"));
    if (parts.size() < 3)
        return false;
    try {
        col = text::fromString<int>(parts.at(parts.size() - 2));
        row = text::fromString<int>(parts.at(parts.size() - 1));
    } catch (const std::exception&) {
        return false;
    }
    const QString ext = file::extension(tilePath);
    path.replace(QStringLiteral("_%1_%2").arg(col).arg(row) + ext, ext, Qt::CaseSensitive);
    if (col < 1 || row < 1)
        return false;
    // Rejects numbers that do not print back the same (leading zeros, signs).
    if (!file::samepath(tile2path(path, col, row), tilePath))
        return false;
    --col;
    --row;
    return true;
}

int64_t countPages(GDALDataset& dataset)
{
    const int items = CSLCount(dataset.GetMetadata("SUBDATASETS"));
    return items < 2 ? 0 : items / 2;
}

} // namespace zomra::gdal
