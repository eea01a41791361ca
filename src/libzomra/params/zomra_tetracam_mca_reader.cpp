#include "libzomra/params/zomra_tetracam_mca_reader.h"

#include <zomra/log/Log.h>
#include <zomra/model/Bands.h>
#include <zomra/model/Rig.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <exception>

namespace zomra {

namespace {

constexpr std::size_t kMaxCameras = 12;
constexpr std::size_t kMinCameras = 6;
const QString kLightSensor = QStringLiteral("ILS");

bool finiteNumber(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

void TetracamMCAReader::clear()
{
    m_wavelengths.clear();
    m_bandwidths.clear();
    m_cameraCount = 0;
}

bool TetracamMCAReader::read(const QString& path)
{
    clear();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log_warning() << "Cannot open the camera configuration " << path << ": " << file.errorString();
        return false;
    }
    if (file.size() > kMaxFileSize) {
        log_warning() << "The camera configuration " << path << " is too large (" << file.size()
                      << " bytes) to be one";
        return false;
    }
    const bool ok = parseMCA(file);
    if (!ok)
        clear();
    return ok;
}

bool TetracamMCAReader::parseMCA(QFile& file)
{
    bool lightSensorSeen = false;
    try {
        QTextStream in(&file);
        int lineNo = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            ++lineNo;
            if (line.isEmpty())
                continue;
            const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 5) {
                log_warning() << "Camera configuration " << file.fileName() << ", line " << lineNo
                              << ": fewer than 5 fields";
                return false;
            }
            const QString& band = parts[4];
            if (band == kLightSensor || band.section(QLatin1Char('-'), 0, 0) == kLightSensor) {
                if (lightSensorSeen) {
                    log_warning() << "Camera configuration " << file.fileName() << ", line " << lineNo
                                  << ": a second incident light sensor";
                    return false;
                }
                lightSensorSeen = true;
                m_wavelengths.push_back(0.0);
                m_bandwidths.push_back(0.0);
                continue;
            }
            const QStringList pieces = band.split(QLatin1Char('-'), Qt::KeepEmptyParts);
            double centre = 0.0, width = 0.0;
            if (pieces.size() != 2 || !finiteNumber(pieces[0], centre) || !finiteNumber(pieces[1], width)) {
                log_warning() << "Camera configuration " << file.fileName() << ", line " << lineNo
                              << ": band \"" << band << "\" is not <centre>-<width>";
                return false;
            }
            // Only the first kMaxCameras entries survive normalisation, so
            // later lines are checked but not kept: a long file cannot grow
            // the lists.
            if (m_wavelengths.size() < kMaxCameras) {
                m_wavelengths.push_back(centre);
                m_bandwidths.push_back(width);
            }
        }
    } catch (const std::exception& e) {
        log_error() << "Error during reading " << file.fileName() << ": " << e.what();
    }
    normalise();
    return !m_wavelengths.empty();
}

void TetracamMCAReader::normalise()
{
    if (m_wavelengths.size() > kMaxCameras)
        m_wavelengths.resize(kMaxCameras);
    if (m_wavelengths.size() < kMinCameras)
        m_wavelengths.resize(kMinCameras, 0.0);
    // The count follows the list it describes, so it is taken after the cut.
    m_cameraCount = 0;
    for (double w : m_wavelengths)
        if (!band::zeroWaveLength(w))
            ++m_cameraCount;
    if (m_cameraCount <= kMinCameras && m_wavelengths.size() > kMinCameras) {
        bool tailZero = true;
        for (std::size_t i = kMinCameras; i < m_wavelengths.size(); ++i)
            tailZero = tailZero && band::zeroWaveLength(m_wavelengths[i]);
        if (tailZero)
            m_wavelengths.resize(kMinCameras);
    }
    if (m_bandwidths.size() > m_wavelengths.size())
        m_bandwidths.resize(m_wavelengths.size());
}

bool TetracamMCAReader::cameraAvailable(std::uint64_t index) const
{
    return index < m_wavelengths.size() && !band::zeroWaveLength(m_wavelengths[index]);
}

bool TetracamMCAReader::updateTetracamMCACameras(RigModel& model) const
{
    if (m_cameraCount == 0 || model.refIndex > model.secCameras.size() ||
        model.cameraCount() < m_wavelengths.size() || m_wavelengths.empty() ||
        band::zeroWaveLength(m_wavelengths[0]))
        return false;
    std::vector<bands_t> kept;
    kept.reserve(model.cameraCount());
    for (std::size_t p = 0; p < model.cameraCount(); ++p)
        kept.push_back(model.cameraAttr(p).bands);

    for (std::size_t i = 0; i < m_wavelengths.size(); ++i) {
        RigModelCameraAttr& camera = model.cameraAttr(i);
        const double centre = m_wavelengths[i];
        if (band::zeroWaveLength(centre)) {
            camera.enabled = false;
            continue;
        }
        camera.enabled = true;
        QString name;
        for (const bands_t& bands : kept) {
            const int b = bands.findBand(centre);
            if (b >= 0) {
                name = bands[std::size_t(b)].name;
                break;
            }
        }
        // Padding never produces a camera, so a non-zero wavelength always
        // has its bandwidth.
        const double width = i < m_bandwidths.size() ? m_bandwidths[i] : 0.0;
        const bands_t bands = band::makeBands(name, centre, width, 2);
        if (model.cameraModelSource != CameraSourceProjectFile) {
            const bands_t now = bands.realBands();
            const bands_t before = camera.bands.realBands();
            bool differ = now.size() != before.size();
            for (std::size_t b = 0; !differ && b < now.size(); ++b)
                differ = now[b] != before[b];
            if (differ)
                model.cameraModelSource = CameraSourceProjectFile;
        }
        camera.bands = bands;
    }
    return true;
}

} // namespace zomra
