#include "libzomra/init/zomra_undist_processing.h"

#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <cmath>

namespace zomra {

Eigen::Vector2d distortPoint(const AbstractCamera& model, const Eigen::Vector2d& p)
{
    const Eigen::Vector2d n = model.pixelToNormalised(p);
    // The ray (n, 1) is not scaled to unit length: every model's distortRay
    // depends only on the direction, and scaling would only add round-off
    // (an undistorted model would no longer map pixels exactly onto
    // themselves).
    const Eigen::Vector3d ray(n.x(), n.y(), 1.0);
    Eigen::Vector2d d;
    if (!ray.allFinite() || !model.distortRay(ray, d))
        return Eigen::Vector2d::Constant(std::numeric_limits<double>::quiet_NaN());
    return model.normalisedToPixel(d);
}

UndistProcessing::Lut buildDistortionLut(const AbstractCamera& model)
{
    const long W = long(model.width()), H = long(model.height());
    UndistProcessing::Lut lut;
    if (model.type() != CameraPerspective && model.type() != CameraFisheye)
        return lut;
    lut.resize(std::size_t(W) * std::size_t(H));
    if (model.type() == CameraPerspective) {
#pragma omp parallel for schedule(static)
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
                lut[std::size_t(y * W + x)] = distortPoint(model, Eigen::Vector2d(double(x), double(y)));
        return lut;
    }
    // Fisheye: a perspective view scaled about the image centre, so that the
    // image circle (when it is smaller than the half diagonal) or else the
    // nearest corner image reaches the frame's half diagonal.
    const Eigen::Vector2d c(double(W / 2), double(H / 2));
    const double R = 0.5 * std::sqrt(double(W) * double(W) + double(H) * double(H));
    const double M = model.radius();
    double s = 1.0;
    if (M > 0.0 && M < R) {
        s = R / M;
    } else {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Eigen::Vector2d& corner : {Eigen::Vector2d(0, 0), Eigen::Vector2d(0, H), Eigen::Vector2d(W, 0),
                                             Eigen::Vector2d(W, H)}) {
            const Eigen::Vector2d d = distortPoint(model, corner);
            if (d.allFinite())
                nearest = std::min(nearest, (d - c).norm());
        }
        // Corners the model cannot image leave the scale at 1.
        if (nearest > 0.0 && std::isfinite(nearest))
            s = R / nearest;
    }
#pragma omp parallel for schedule(static)
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            lut[std::size_t(y * W + x)] = distortPoint(model, c + (Eigen::Vector2d(double(x), double(y)) - c) * s);
    return lut;
}

UndistProcessing::UndistProcessing(const Param& param, const CameraImageVector& cameras)
    : Worker(static_cast<unsigned long>(std::max(1, getProcessingResources()->maxCPUs()))), m_param(param),
      m_cameras(cameras)
{
}

UndistProcessing::~UndistProcessing()
{
    stopAndWait();
}

bool UndistProcessing::do_init(unsigned long& count)
{
    m_steps.clear();
    const QString dir = undistortedDir(m_param);
    file::mkdir(dir);
    m_steps.push_back({0, 0});
    for (std::size_t i = 0; i < m_cameras.size(); ++i)
        m_steps.push_back({1, i});
    count = static_cast<unsigned long>(m_steps.size());
    return file::exists(dir) && count != 0;
}

bool UndistProcessing::do_step(unsigned long i)
{
    if (i >= m_steps.size()) {
        log_error() << "UndistProcessing : invalid step type !";
        return false;
    }
    const Step& s = m_steps[i];
    if (s.type == 0)
        return createDistortionLut();
    if (s.type == 1)
        return undistortImage(static_cast<unsigned long>(s.index));
    log_error() << "UndistProcessing : invalid step type !";
    return false;
}

bool UndistProcessing::createDistortionLut()
{
    for (const CameraImage& image : m_cameras.cameras) {
        if (!image.calibCamera || !image.calibCamera->model())
            continue;
        const AbstractCamera& model = *image.calibCamera->model();
        const std::uint64_t index = model.cameraIndex();
        if (m_luts.count(index))
            continue;
        if (model.type() != CameraPerspective && model.type() != CameraFisheye) {
            // No table: the images of this model are refused when undistorted.
            log_error() << "Undistorted images: camera model " << model.cameraUniqueName() << " of type "
                        << model.typeName() << " is not supported";
            continue;
        }
        log_debug() << "Creating " << model.height() << "*" << model.width() << " distortion lut for "
                    << model.cameraUniqueName();
        m_luts.emplace(index, buildDistortionLut(model));
    }
    return true;
}

QString UndistProcessing::outputPath(unsigned long index) const
{
    const QString name = m_cameras[index].fileName;
    for (std::size_t j = 0; j < m_cameras.size(); ++j)
        if (j != index && m_cameras[j].fileName == name)
            return undistortedDir(m_param) + m_param.inputs().imageUniqueName(index) +
                   file::extension(m_cameras[index].path);
    return undistortedImagePath(m_param, index);
}

namespace {

// The empty box: the streamer reads and writes the whole raster.
ibox_t wholeRaster()
{
    return ibox_t(ipoint_t(0, 0), ipoint_t(0, 0));
}

template <class T>
bool undistortBands(GDALStreamer& in, GDALStreamer& out, const UndistProcessing::Lut& lut)
{
    for (std::size_t band = 1; band <= in.bands(); ++band) {
        RasterMatrix<T> src;
        if (!in._read(src, band, wholeRaster(), 1.0, true, T(0))) {
            log_error() << "Could not read image";
            return false;
        }
        if (!out._write(undistortBand(src, lut), band, wholeRaster())) {
            log_error() << "Could not write undistorted image";
            return false;
        }
    }
    return true;
}

bool undistortPackedImage(GDALStreamer& in, GDALStreamer& out, const UndistProcessing::Lut& lut, bool alpha)
{
    RasterMatrix<std::uint32_t> src;
    const bool read = alpha ? in.readRGBA(src, wholeRaster(), 1.0, true, 0) : in.readRGB(src, wholeRaster(), 1.0, true, 0);
    if (!read) {
        log_error() << "Could not read image";
        return false;
    }
    const RasterMatrix<std::uint32_t> dst = undistortPacked(src, lut);
    if (!(alpha ? out.writeRGBA(dst, wholeRaster()) : out.writeRGB(dst, wholeRaster()))) {
        log_error() << "Could not write undistorted image";
        return false;
    }
    return true;
}

} // namespace

bool UndistProcessing::undistortImage(unsigned long index)
{
    if (index >= m_cameras.size())
        return false;
    const CameraImage& image = m_cameras[index];
    const auto lut = m_luts.find(image.cameraIndex());
    if (lut == m_luts.end()) {
        log_error() << "Undistorted images: no distortion table for " << image.filePath();
        return false;
    }
    const AbstractCamera& model = *image.calibCamera->model();
    const QString inPath = image.filePath();
    const QString outPath = outputPath(index);
    log_info() << "Undistorting image " << inPath;

    GDALStreamer in;
    if (!in.openRead(inPath))
        return false;
    const int width = in.workspace().width(), height = in.workspace().height();
    // The table is laid out for the model's size; an image of another size
    // would be read through the wrong entries.
    if (width < 2 || height < 2) {
        log_error() << "Undistorted images: " << inPath << " is smaller than 2x2 pixels";
        in.close();
        return false;
    }
    if (std::uint32_t(width) != model.width() || std::uint32_t(height) != model.height()) {
        log_error() << "Undistorted images: " << inPath << " has " << width << "x" << height
                    << " pixels but its camera model " << model.cameraUniqueName() << " has " << model.width()
                    << "x" << model.height();
        in.close();
        return false;
    }
    GDALStreamer out;
    if (!out.openWrite(outPath, in.bands(), in.dataType(), width, height)) {
        in.close();
        return false;
    }

    bool ok = false;
    const DataType type = in.dataType();
    switch (type) {
    case DByte:
        if (in.bands() == 3 || in.bands() == 4)
            ok = undistortPackedImage(in, out, lut->second, in.bands() == 4);
        else
            ok = undistortBands<std::uint8_t>(in, out, lut->second);
        break;
    case DInt16:
        ok = undistortBands<std::int16_t>(in, out, lut->second);
        break;
    case DInt32:
        ok = undistortBands<std::int32_t>(in, out, lut->second);
        break;
    case DFloat32:
        ok = undistortBands<float>(in, out, lut->second);
        break;
    case DFloat64:
        ok = undistortBands<double>(in, out, lut->second);
        break;
    case DUInt16:
    case DUInt12:
        ok = undistortBands<std::uint16_t>(in, out, lut->second);
        break;
    case DUInt32:
        ok = undistortBands<std::uint32_t>(in, out, lut->second);
        break;
    default:
        log_error() << "Unsupported image format";
        break;
    }
    if (!out.close())
        ok = false;
    in.close();
    file::remove(file::basepath(outPath) + QStringLiteral(".tfw"));
    return ok;
}

} // namespace zomra
