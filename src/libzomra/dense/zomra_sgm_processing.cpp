#include "libzomra/dense/zomra_sgm_processing.h"

#include "libzomra/common/zomra_las.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_stage_failure.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/io/ZRBStreamer.h>
#include <zomra/log/Log.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <limits>

namespace zomra {

namespace {

constexpr std::uint64_t kNoPart = std::numeric_limits<std::uint64_t>::max();

// The progress text of a group: "Group <g> : " and the message with its
// first letter in lower case, followed by one blank.
QString groupStatus(const QString& message, const QString& group)
{
    QString text = message + " ";
    if (group.isEmpty())
        return text;
    text[0] = text[0].toLower();
    return "Group " + group + " : " + text;
}

bool allGroupsSelected(const DenseParams& d)
{
    return d.pclImageGroups.size() == 1 && d.pclImageGroups.front().isEmpty();
}

bool stopRequested() { return serviceProgress()->shouldStop(); }

QStringList findFiles(const QString& folder, const QStringList& patterns)
{
    QStringList files;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

SGMProcessing::SGMProcessing(const Param& param, const CameraImageVector& images)
    : m_param(param), m_images(images)
{
}

bool SGMProcessing::process()
{
    const auto start = time::now();
    file::mkdir(denseDataDir(m_param));
    file::mkdir(denseSGMTempDir(m_param));
    if (!init()) {
        log_error() << "SGM init failed!";
        return false;
    }
    if (!createGroups() || !run()) {
        log_error() << "Running SGM failed!";
        return false;
    }
    file::remove(denseTempDir(m_param));
    log_info() << "SGM done in " << QString::fromStdString(time::elapsed(start));
    return true;
}

bool SGMProcessing::init()
{
    if (stopRequested()) {
        log_info() << "SGM stopping on user request";
        return false;
    }
    // No semi-global matching engine comes with this build.
    return failStageNotBuilt("Semi-global matching");
}

bool SGMProcessing::createGroups()
{
    const DenseParams& d = m_param.dense();
    const bool all = allGroupsSelected(d);
    const Inputs& inputs = m_param.inputs();
    for (unsigned long i = 0; i < m_images.size(); ++i) {
        const CameraImage& image = m_images[i];
        serviceProgress()->setCurrentImage(image.path, 8);
        const InputImage& input = inputs.image(i);
        auto it = m_groups.find(input.group);
        if (it == m_groups.end())
            it = m_groups.emplace(input.group, std::make_pair(std::vector<unsigned long>(),
                                                              all || d.pclImageGroups.contains(input.group)))
                     .first;
        if (input.enabled && image.isCal && image.calibCamera && image.calibCamera->model()) {
            if (image.calibCamera->model()->type() != CameraPerspective) {
                log_error() << "SGM cannot process fisheye/spherical images";
                return false;
            }
            it->second.first.push_back(i);
        } else {
            serviceProgress()->setCurrentImage(image.path, 10);
        }
    }
    return true;
}

bool SGMProcessing::run()
{
    if (stopRequested())
        return false;
    for (const auto& [group, entry] : m_groups) {
        if (stopRequested())
            return false;
        const auto start = time::now();
        const auto& [indices, selected] = entry;
        if (indices.empty() || !selected)
            continue;
        for (unsigned long i : indices)
            serviceProgress()->setCurrentImage(m_images[i].path, 11);
        file::mkdir(denseSGMTempDir(m_param));
        if (!writeImagePaths(indices)) {
            log_error() << "Failed to write image paths";
            return false;
        }
        if (!writeCalibrationResults(indices)) {
            log_error() << "Failed to write calibration results";
            return false;
        }
        if (!runSGM())
            return false;
        if (!convertResults(group)) {
            log_debug() << "Failed to convert results";
            return false;
        }
        for (unsigned long i : indices)
            serviceProgress()->setCurrentImage(m_images[i].path, 8);
        file::remove(denseSGMTempDir(m_param));
        log_info() << groupStatus("Point cloud with " + QString::number(m_totalPoints) + " points generated in " +
                                      QString::fromStdString(time::elapsed(start)),
                                  group);
    }
    return true;
}

bool SGMProcessing::writeImagePaths(const std::vector<unsigned long>& indices) const
{
    const QString path = denseSGMImgPath(m_param);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        log_error() << "Could not open file <" << path << "> for writing!";
        return false;
    }
    QTextStream out(&f);
    for (unsigned long i : indices)
        out << m_images[i].path << "\n";
    out.flush();
    f.close();
    return f.error() == QFile::NoError && QFileInfo::exists(path);
}

bool SGMProcessing::writeCalibrationResults(const std::vector<unsigned long>& indices) const
{
    const QString path = denseSGMOriPath(m_param);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << "fileName imageWidth imageHeight\n"
        << "camera matrix K [3x3]\n"
        << "radial distortion [3x1]\n"
        << "tangential distortion [2x1]\n"
        << "camera position T [3x1]\n"
        << "camera rotation R [3x3]\n"
        << "camera model m = K [R|-Rt] X\n"
        << "\n";
    const double unit = m_param.unitFactor();
    for (unsigned long i : indices) {
        const CameraImage& image = m_images[i];
        if (!image.calibCamera || !image.calibCamera->model())
            continue;
        const AbstractCamera& model = *image.calibCamera->model();
        out << image.fileName << " " << model.width() << " " << model.height() << "\n";
        if (model.typeName() == QLatin1String("PerspectiveCamera5")) {
            const std::vector<double>& p = model.parameters(); // f, cx, cy, R1, R2, R3, T1, T2
            out << p[0] << " 0 " << p[1] << "\n"
                << "0 " << p[0] << " " << p[2] << "\n"
                << "0 0 1\n"
                << p[3] << " " << p[4] << " " << p[5] << "\n"
                << p[6] << " " << p[7] << "\n";
        }
        const CameraExternals& ext = image.calibCamera->ext();
        out << ext.c.x() * unit << " " << ext.c.y() * unit << " " << ext.c.z() * unit << "\n";
        for (int r = 0; r < 3; ++r)
            out << ext.R(r, 0) << " " << ext.R(r, 1) << " " << ext.R(r, 2) << "\n";
    }
    out.flush();
    f.close();
    return f.error() == QFile::NoError && QFileInfo::exists(path);
}

bool SGMProcessing::runSGM() { return true; }

bool SGMProcessing::eventCallback(int, const char*, const double*, const int*, const char*, void*)
{
    return stopRequested();
}

bool SGMProcessing::convertResults(const QString& group)
{
    const QString converting = QStringLiteral("Converting point clouds");
    serviceProgress()->setProgress(0, converting);
    log_processing() << converting;
    const bool forDsm = m_param.dense().addOnSGMOptimizeForDSM;
    const QString folder = denseSGMTempDir(m_param) + (forDsm ? "DSM/Cloud_Refined/" : "Cloud_Filtered/");
    const QStringList files = findFiles(folder, {"*.las"});
    if (files.isEmpty()) {
        log_error() << "SGM : no pointcloud found in " << folder;
        return false;
    }

    m_totalPoints = 0;
    const double scale = 1.0 / m_param.unitFactor();
    unsigned long written = 0;
    for (int k = 0; k < files.size(); ++k) {
        if (stopRequested())
            return false;
        const QString& path = files[k];
        log_info() << "Reading " << path;
        std::vector<Eigen::Vector3f> points;
        std::vector<color::rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double ox = 0.0, oy = 0.0, oz = 0.0;
        if (!io::readLAS(path, points, true, colors, true, wkt, ox, oy, oz, classes, false)) {
            log_warning() << "Skipped file <" << path << ">";
            continue;
        }
        geom3d::TBox<float> box;
        for (Eigen::Vector3f& p : points) {
            p = Eigen::Vector3f(static_cast<float>((p.x() + ox) * scale), static_cast<float>((p.y() + oy) * scale),
                                static_cast<float>((p.z() + oz) * scale));
            box.extend(p);
        }
        if (colors.size() != points.size())
            colors.assign(points.size(), color::rgb_t{});
        const QString target =
            denseRawPath(m_param, group, files.size() > 1 ? static_cast<std::uint64_t>(k) : kNoPart, ".zrb");
        log_info() << "Writing " << target;
        io::ZRBStreamer s;
        const std::uint64_t n = points.size();
        bool ok = s.openWrite(target) && s.makePoints(n) && s.makeColors(n) && s.makeBox() && s.writeHeader() &&
                  s.writePoints(points, 0, n) && s.writeColors(colors, 0, n) && s.writeBox(box);
        ok = s.close() && ok;
        if (!ok) {
            log_error() << "Failed to write " << target;
            continue;
        }
        m_totalPoints += n;
        ++written;
        serviceProgress()->setProgress(static_cast<unsigned long>(k + 1), static_cast<unsigned long>(files.size()),
                                       converting);
    }
    serviceProgress()->setProgress(100, converting);
    // Clouds were found but none became a dense file: the group has no result.
    if (written == 0)
        return false;
    if (forDsm)
        copyDsmResults(group);
    return true;
}

void SGMProcessing::copyDsmResults(const QString& group) const
{
    const QString source = denseSGMTempDir(m_param) + "DSM/";
    const QString target = denseSGMDir(m_param) + group + "/";
    file::mkdir(target);
    const QStringList files = findFiles(source, {});
    const QString copying = QStringLiteral("Copying results");
    serviceProgress()->setProgress(0, copying);
    log_processing() << copying;
    unsigned long copied = 0;
    for (const QString& from : files) {
        QString to = from;
        to.replace(to.lastIndexOf(source), source.size(), target);
        file::mkdir(QFileInfo(to).path());
        if (file::copy(from, to))
            ++copied;
        else
            log_warning() << "Failed to copy " << from << " to " << to;
        serviceProgress()->setProgress(copied, static_cast<unsigned long>(files.size()), copying);
    }
    log_info() << copied << " of " << files.size() << " files copied";
    serviceProgress()->setProgress(100, copying);
}

} // namespace zomra
