#include <zomra/cameradb/CameraModelDb.h>

#include <zomra/exif/Exif.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

// The built-in text database is compiled in as a Qt resource of this
// library; registering it explicitly keeps it available however the library
// is linked.
static void registerBuiltinCameraDb()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(cameradb);
        return true;
    }();
    (void)once;
}

namespace zomra {

// ---- models -------------------------------------------------------------------

namespace {

bool sameBandValues(const bands_t& a, const bands_t& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].centralWaveLength != b[i].centralWaveLength ||
            a[i].width != b[i].width)
            return false;
    return true;
}

bool finitePositive(double v)
{
    return std::isfinite(v) && v > 0;
}

} // namespace

bool validCameraName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool CameraModelFromDB::valid(QString& msg, int band) const
{
    msg.clear();
    const CameraParams& p = params;
    if (!validCameraName(p.name))
        msg = QStringLiteral("invalid camera model name");
    else if (p.width == 0 || p.height == 0)
        msg = QStringLiteral("image size is 0");
    else if (!finitePositive(p.pixelSize))
        msg = QStringLiteral("pixel size is not positive");
    else if (p.type == CameraPerspective && !finitePositive(p.perspective.focalLengthPx))
        msg = QStringLiteral("focal length is not positive");
    else if (!(p.ppx >= 0 && p.ppx <= double(p.width) && p.ppy >= 0 && p.ppy <= double(p.height)))
        msg = QStringLiteral("principal point outside the image");
    else if (band >= 0 && std::size_t(band) >= bandConfigs.size())
        msg = QStringLiteral("no band configuration %1").arg(band);
    return msg.isEmpty();
}

bool CameraModelFromDB::equal(const CameraModelFromDB& o) const
{
    if (serial != o.serial || params != o.params || bandConfigs.size() != o.bandConfigs.size())
        return false;
    for (std::size_t i = 0; i < bandConfigs.size(); ++i)
        if (!(bandConfigs[i] == o.bandConfigs[i]) || bandConfigs[i].name != o.bandConfigs[i].name)
            return false;
    return true;
}

int CameraModelFromDB::addBands(const bands_t& bands)
{
    const int i = bandConfigIndexByValues(bands);
    if (i >= 0)
        return i;
    bandConfigs.push_back(bands);
    return int(bandConfigs.size()) - 1;
}

int CameraModelFromDB::bandConfigIndexByValues(const bands_t& bands) const
{
    for (std::size_t i = 0; i < bandConfigs.size(); ++i)
        if (sameBandValues(bandConfigs[i], bands))
            return int(i);
    return -1;
}

CameraModelFromDB::CameraModelFromDB(CameraModelFromDB&& o) noexcept
    : serial(o.serial), params(std::move(o.params)), bandConfigs(std::move(o.bandConfigs)), modified(o.modified),
      exifId(o.exifId)
{
    o.bandConfigs.clear();
}

CameraModelFromDB& CameraModelFromDB::operator=(CameraModelFromDB&& o) noexcept
{
    if (this != &o) {
        serial = o.serial;
        params = std::move(o.params);
        bandConfigs = std::move(o.bandConfigs);
        o.bandConfigs.clear();
        modified = o.modified;
        exifId = o.exifId;
    }
    return *this;
}

int CameraModelFromDB::bandConfigIndexByNames(const QStringList& names) const
{
    for (std::size_t i = 0; i < bandConfigs.size(); ++i)
        if (bandConfigs[i].sameNames(names))
            return int(i);
    return -1;
}

int CameraModelFromDB::bestBandConfigIndex(const CameraData& camera) const
{
    if (camera.bands.empty())
        return -1;
    int i = bandConfigIndexByValues(camera.bands);
    if (i < 0)
        i = bandConfigIndexByNames(camera.bands.bandsNames());
    for (std::size_t k = 0; i < 0 && k < bandConfigs.size(); ++k)
        if (bandConfigs[k].size() == camera.bands.size())
            i = int(k);
    return i;
}

bool CameraModelFromDB::contains(const CameraData& camera, bool checkBands) const
{
    if (!params.equalInternals(camera.params))
        return false;
    return !checkBands || camera.bands.empty() || bandConfigIndexByValues(camera.bands) >= 0;
}

void CameraModelFromDB::setParamsAndReplaceBands(const CameraData& camera)
{
    params = camera.params;
    serial = camera.serial;
    bandConfigs.clear();
    if (!camera.bands.empty())
        bandConfigs.push_back(camera.bands);
}

CameraData CameraModelFromDB::camera() const
{
    CameraData c;
    c.serial = serial;
    c.params = params;
    if (!bandConfigs.empty())
        c.bands = bandConfigs.front();
    return c;
}

void copyCameraModelToParams(const CameraModelFromDB& model, CameraSource source, CameraData& camera, int bandConfig)
{
    const QString keep = camera.params.name;
    camera.params = model.params;
    if (camera.params.name.isEmpty())
        camera.params.name = keep;
    camera.params.source = source;
    camera.serial = model.serial;
    if (bandConfig >= 0 && std::size_t(bandConfig) < model.bandConfigs.size())
        camera.setBands(model.bandConfigs[std::size_t(bandConfig)], false);
}

// ---- settings ---------------------------------------------------------------------

namespace cameradb {
QString settingsPath(const QString& text, unsigned long version)
{
    return text + QStringLiteral("/v") + QString::number(version);
}
} // namespace cameradb

QString CameraDbSettings::userDBLoadFileName(unsigned long version) const
{
    return dataFolder + QStringLiteral("/camera_user_v%1.xml").arg(version);
}

QString CameraDbSettings::internalDBFileName(unsigned long version) const
{
    return dataFolder + QStringLiteral("/camera_internal_v%1.xml").arg(version);
}

QString CameraDbSettings::appSettingsPathDate() const
{
    return cameradb::settingsPath(name, kCameraDbVersion) + QStringLiteral("/date");
}

// ---- text lines -----------------------------------------------------------------

namespace {

QString quote(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')))
        return field;
    QString q = field;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Splits one line into fields; false for an unterminated quote.
bool splitFields(const QString& line, QStringList& out)
{
    out.clear();
    QString cur;
    bool inQuotes = false, wasQuoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"') && cur.trimmed().isEmpty() && !wasQuoted) {
            cur.clear();
            inQuotes = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            out << (wasQuoted ? cur : cur.trimmed());
            cur.clear();
            wasQuoted = false;
        } else {
            cur += c;
        }
    }
    if (inQuotes)
        return false;
    out << (wasQuoted ? cur : cur.trimmed());
    return true;
}

QString num(double v)
{
    return v == 0.0 ? QStringLiteral("0") : QString::number(v, 'g', 12);
}

// Empty is 0; anything else must be a finite number.
bool toNum(const QString& s, double& v)
{
    if (s.isEmpty()) {
        v = 0;
        return true;
    }
    bool ok = false;
    v = s.toDouble(&ok);
    return ok && std::isfinite(v);
}

bool toCount(const QString& s, std::uint64_t& v, std::uint64_t max)
{
    bool ok = false;
    v = s.toULongLong(&ok);
    return ok && v <= max;
}

constexpr std::uint64_t kMaxImageSide = 1u << 20;
constexpr std::uint64_t kMaxRigCameras = 64;

QString bandsText(const std::vector<bands_t>& configs)
{
    QStringList cfgs;
    for (const bands_t& b : configs) {
        QStringList items;
        for (const band_t& band : b)
            items << band.name + QLatin1Char('/') + num(band.centralWaveLength) + QLatin1Char('/') + num(band.width);
        cfgs << b.name + QLatin1Char(':') + items.join(QLatin1Char(';'));
    }
    return cfgs.join(QLatin1Char('|'));
}

bool parseBands(const QString& text, std::vector<bands_t>& configs, QString& msg)
{
    configs.clear();
    if (text.trimmed().isEmpty())
        return true;
    for (const QString& cfg : text.split(QLatin1Char('|'))) {
        const int colon = cfg.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            msg = QStringLiteral("band configuration without ':'");
            return false;
        }
        bands_t bands(cfg.left(colon).trimmed());
        const QString list = cfg.mid(colon + 1).trimmed();
        if (!list.isEmpty()) {
            for (const QString& item : list.split(QLatin1Char(';'))) {
                const QStringList f = item.split(QLatin1Char('/'));
                double wl = 0, width = 0;
                if (f.size() != 3 || f[0].trimmed().isEmpty() || !toNum(f[1].trimmed(), wl) ||
                    !toNum(f[2].trimmed(), width) || wl < 0 || width < 0) {
                    msg = QStringLiteral("malformed band \"%1\"").arg(item);
                    return false;
                }
                bands.push_back(band_t(f[0].trimmed(), wl, width, 1.0));
            }
        }
        configs.push_back(bands);
    }
    return true;
}

constexpr int kCameraFields = 18;
constexpr int kRigHeadFields = 5;
constexpr int kRigCameraFields = 11;

} // namespace

namespace cameradb {

QString cameraParams2Text(const CameraModelFromDB& m, unsigned long)
{
    const CameraParams& p = m.params;
    QStringList f;
    f << quote(p.name) << quote(m.serial) << quote(m.exifId) << QString::number(p.width) << QString::number(p.height)
      << num(p.sensorWidth) << num(p.sensorHeight) << num(p.pixelSize) << num(p.perspective.focalLength)
      << num(p.ppxMm) << num(p.ppyMm) << QString::number(int(p.type)) << num(p.perspective.R1)
      << num(p.perspective.R2) << num(p.perspective.R3) << num(p.perspective.T1) << num(p.perspective.T2)
      << quote(bandsText(m.bandConfigs));
    return f.join(QLatin1Char(','));
}

bool text2CameraParams(const QString& line, unsigned long, CameraModelFromDB& m, QString& msg)
{
    QStringList f;
    if (!splitFields(line, f)) {
        msg = QStringLiteral("unterminated quote");
        return false;
    }
    if (f.size() != kCameraFields) {
        msg = QStringLiteral("%1 fields instead of %2").arg(f.size()).arg(kCameraFields);
        return false;
    }
    m = CameraModelFromDB();
    CameraParams& p = m.params;
    p.name = f[0];
    m.serial = f[1];
    m.exifId = f[2];
    double sw, sh, px, fl, ppx, ppy, r1, r2, r3, t1, t2, type;
    if (!validCameraName(p.name)) {
        msg = QStringLiteral("invalid camera model name");
        return false;
    }
    if (!toCount(f[3], p.width, kMaxImageSide) || !toCount(f[4], p.height, kMaxImageSide) || p.width == 0 ||
        p.height == 0) {
        msg = QStringLiteral("invalid image size");
        return false;
    }
    if (!toNum(f[5], sw) || !toNum(f[6], sh) || !toNum(f[7], px) || !toNum(f[8], fl) || !toNum(f[9], ppx) ||
        !toNum(f[10], ppy) || !toNum(f[11], type) || !toNum(f[12], r1) || !toNum(f[13], r2) || !toNum(f[14], r3) ||
        !toNum(f[15], t1) || !toNum(f[16], t2)) {
        msg = QStringLiteral("malformed number");
        return false;
    }
    if (sw < 0 || sh < 0 || px < 0 || fl < 0 || (type != 0 && type != 1 && type != 2)) {
        msg = QStringLiteral("value out of range");
        return false;
    }
    if (px == 0)
        px = sw * 1000.0 / double(p.width);
    if (!(px > 0)) {
        msg = QStringLiteral("neither pixel size nor sensor width");
        return false;
    }
    p.type = CameraType(int(type));
    p.pixelSize = px;
    p.sensorWidth = sw > 0 ? sw : double(p.width) * px / 1000.0;
    p.sensorHeight = sh > 0 ? sh : double(p.height) * px / 1000.0;
    p.ppxMm = ppx > 0 ? ppx : double(p.width) * px / 2000.0;
    p.ppyMm = ppy > 0 ? ppy : double(p.height) * px / 2000.0;
    p.perspective.focalLength = fl;
    p.perspective.R1 = r1;
    p.perspective.R2 = r2;
    p.perspective.R3 = r3;
    p.perspective.T1 = t1;
    p.perspective.T2 = t2;
    p.perspective.distortionCount = (t1 != 0 || t2 != 0) ? 5 : (r1 != 0 || r2 != 0 || r3 != 0) ? 3 : 0;
    p.mm2pixel();
    p.source = CameraSourceInternalDB;
    return parseBands(f[17], m.bandConfigs, msg);
}

QString rigModel2Text(const RigModel& m, unsigned long)
{
    QStringList f;
    f << quote(m.name) << QString::number(int(m.cameraDetection)) << QString::number(int(m.mode))
      << QString::number(m.refIndex) << QString::number(m.cameraCount());
    for (std::size_t p = 0; p < m.cameraCount(); ++p) {
        const RigModelCameraAttr& a = m.cameraAttr(p);
        rig_relatives_t rel;
        if (p != m.refIndex)
            rel = m.secCameras[p < m.refIndex ? p : p - 1].relatives;
        f << quote(a.cameraName) << quote(a[RigKeySerialNumber]) << quote(a[RigKeyDetectionString])
          << quote(a[RigKeyCameraModel]) << QString::number(a.enabled ? 1 : 0) << num(rel.rotX) << num(rel.rotY)
          << num(rel.rotZ) << num(rel.translX) << num(rel.translY) << num(rel.translZ);
    }
    return f.join(QLatin1Char(','));
}

bool text2RigModel(const QString& line, unsigned long, RigModel& m, QString& msg)
{
    QStringList f;
    if (!splitFields(line, f)) {
        msg = QStringLiteral("unterminated quote");
        return false;
    }
    std::uint64_t detection = 0, mode = 0, ref = 0, count = 0;
    if (f.size() < kRigHeadFields || !toCount(f[1], detection, 2) || !toCount(f[2], mode, 5) ||
        !toCount(f[4], count, kMaxRigCameras) || count < 2 || !toCount(f[3], ref, count - 1) ||
        f.size() != kRigHeadFields + int(count) * kRigCameraFields || f[0].trimmed().isEmpty()) {
        msg = QStringLiteral("malformed rig line");
        return false;
    }
    m = RigModel(f[0], RigCameraDetection(int(detection)));
    m.mode = RigSecondaryProcType(int(mode));
    m.refIndex = ref;
    m.secCameras.clear();
    for (std::uint64_t p = 0; p < count; ++p) {
        const int b = kRigHeadFields + int(p) * kRigCameraFields;
        RigModelCameraAttr a;
        a.cameraName = f[b];
        a[RigKeySerialNumber] = f[b + 1];
        a[RigKeyDetectionString] = f[b + 2];
        a[RigKeyCameraModel] = f[b + 3];
        a.enabled = f[b + 4] == QLatin1String("1");
        double v[6];
        for (int k = 0; k < 6; ++k)
            if (!toNum(f[b + 5 + k], v[k])) {
                msg = QStringLiteral("malformed number");
                return false;
            }
        if (p == ref) {
            m.refCamera = a;
        } else {
            SecRigCamera<RigModelCameraAttr> s;
            s.attr = a;
            s.relatives.rotX = v[0];
            s.relatives.rotY = v[1];
            s.relatives.rotZ = v[2];
            s.relatives.translX = v[3];
            s.relatives.translY = v[4];
            s.relatives.translZ = v[5];
            m.secCameras.push_back(s);
        }
    }
    m.cameraModelSource = CameraSourceInternalDB;
    return true;
}

} // namespace cameradb

// ---- the database -----------------------------------------------------------------

void CameraModelDb::reset(const CameraDbSettings& settings)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_settings = settings;
    m_internal = Part();
    m_user = Part();
}

CameraDbSettings CameraModelDb::settings() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_settings;
}

void CameraModelDb::setUserDBStatus(bool allowed)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_settings.allowUserDB = allowed;
}

void CameraModelDb::setUserDBReadOnly(bool readOnly)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_settings.userDBReadOnly = readOnly;
}

bool CameraModelDb::loadingUserDBAllowed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_settings.allowUserDB;
}

bool CameraModelDb::emptyDB() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_internal.cameras.empty() && m_user.cameras.empty();
}

bool CameraModelDb::emptyInternalDB() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_internal.cameras.empty();
}

bool CameraModelDb::emptyUserDB() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_user.empty();
}

void CameraModelDb::clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_internal = Part();
    m_user = Part();
}

const CameraModelFromDB* CameraModelDb::findLocked(const Part& part, const QString& name, const QString& serial,
                                                   Match match) const
{
    const CameraModelFromDB* noSerial = nullptr;
    const CameraModelFromDB* any = nullptr;
    for (const CameraModelFromDB& m : part.cameras) {
        if (m.params.name != name)
            continue;
        if (m.serial == serial)
            return &m;
        if (!noSerial && m.serial.isEmpty())
            noSerial = &m;
        if (!any)
            any = &m;
    }
    switch (match) {
    case ExactSerial: return nullptr;
    case ExactOrNoSerial: return noSerial;
    default: return noSerial ? noSerial : any;
    }
}

void CameraModelDb::cameraNames(const ExifInfo& exif, std::vector<std::pair<QString, QString>>& pairs) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    pairs.clear();
    for (const Part* part : {&m_user, &m_internal})
        for (const CameraModelFromDB& m : part->cameras) {
            if (part == &m_user && !m_settings.allowUserDB)
                continue;
            const std::pair<QString, QString> key(m.params.name, m.serial);
            if (exif::compatible(exif, m, -2) && std::find(pairs.begin(), pairs.end(), key) == pairs.end())
                pairs.push_back(key);
        }
}

bool CameraModelDb::findCameraModel(const QString& name, const QString& serial, bool serialRequired,
                                    CameraModelFromDB& model, bool restricted) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool useUser = !restricted && m_settings.allowUserDB;
    // A model with the serial number wins over one without, and that over a
    // model of another camera body, whichever part holds them.
    for (Match match : {ExactSerial, ExactOrNoSerial, AnySerial}) {
        if (match != ExactSerial && serialRequired)
            break;
        if (useUser)
            if (const CameraModelFromDB* m = findLocked(m_user, name, serial, match)) {
                model = *m;
                return true;
            }
        if (const CameraModelFromDB* m = findLocked(m_internal, name, serial, match)) {
            model = *m;
            return true;
        }
    }
    return false;
}

bool CameraModelDb::findCameraModel(const ExifID& id, const QString& serial, CameraModelFromDB& model,
                                    bool restricted) const
{
    if (id.empty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString mapped = exifId2cameraName(id, restricted);
    if (!mapped.isEmpty() && findCameraModel(mapped, serial, false, model, restricted))
        return true;
    const bool useUser = !restricted && m_settings.allowUserDB;
    for (const Part* part : {&m_user, &m_internal}) {
        if (part == &m_user && !useUser)
            continue;
        for (const CameraModelFromDB& m : part->cameras)
            if (m.exifId == id.text() && (serial.isEmpty() || m.serial.isEmpty() || m.serial == serial)) {
                model = m;
                return true;
            }
    }
    return findCameraModel(id.text(), serial, false, model, restricted);
}

bool CameraModelDb::containsCameraModel(const QString& name, const QString& serial, bool restricted) const
{
    CameraModelFromDB m;
    return findCameraModel(name, serial, true, m, restricted);
}

bool CameraModelDb::setCameraModel(const CameraModelFromDB& model, bool user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!validCameraName(model.params.name) || (user && m_settings.userDBReadOnly))
        return false;
    Part& part = user ? m_user : m_internal;
    for (CameraModelFromDB& m : part.cameras)
        if (m.params.name == model.params.name && m.serial == model.serial) {
            m = model;
            return true;
        }
    part.cameras.push_back(model);
    return true;
}

bool CameraModelDb::removeCameraModel(const QString& name, const QString& serial, bool user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (user && m_settings.userDBReadOnly)
        return false;
    Part& part = user ? m_user : m_internal;
    const auto it = std::find_if(part.cameras.begin(), part.cameras.end(), [&](const CameraModelFromDB& m) {
        return m.params.name == name && m.serial == serial;
    });
    if (it == part.cameras.end())
        return false;
    part.cameras.erase(it);
    return true;
}

bool CameraModelDb::addCamera(const CameraData& camera, const ExifInfo& exif)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CameraModelFromDB m = convert2CameraModel(camera);
    m.exifId = exif.cameraId.text();
    if (!setCameraModel(m, true))
        return false;
    if (exif.validCameraId())
        setMapping(exif.cameraId, camera.name(), true);
    return true;
}

QString CameraModelDb::exifId2cameraName(const ExifID& id, bool restricted) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!restricted && m_settings.allowUserDB) {
        const auto it = m_user.mappings.find(id.text());
        if (it != m_user.mappings.end())
            return it->second;
    }
    const auto it = m_internal.mappings.find(id.text());
    return it != m_internal.mappings.end() ? it->second : QString();
}

bool CameraModelDb::setMapping(const ExifID& id, const QString& name, bool user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (id.empty() || !validCameraName(name) || (user && m_settings.userDBReadOnly))
        return false;
    (user ? m_user : m_internal).mappings[id.text()] = name;
    return true;
}

CameraModelFromDB CameraModelDb::convert2CameraModel(const CameraData& camera)
{
    CameraModelFromDB m;
    m.serial = camera.serial;
    m.params = camera.params;
    if (!camera.bands.empty())
        m.bandConfigs.push_back(camera.bands);
    return m;
}

CameraSource CameraModelDb::calcCameraSource(const CameraData& camera, const ExifInfo& exif) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString& name = camera.name();
    if (m_settings.allowUserDB)
        if (const CameraModelFromDB* u = findLocked(m_user, name, camera.serial, ExactSerial))
            if (u->params.equalInternals(camera.params))
                return findLocked(m_internal, name, camera.serial, AnySerial) ? CameraSourceInternalDBEdited
                                                                          : CameraSourceUserDB;
    if (const CameraModelFromDB* i = findLocked(m_internal, name, camera.serial, ExactOrNoSerial))
        if (i->params.equalInternals(camera.params))
            return CameraSourceInternalDB;
    CameraData estimated;
    if (exif::getCamera(exif, estimated) && estimated.params.equalInternals(camera.params))
        return CameraSourceExif;
    return CameraSourceProjectFile;
}

bool CameraModelDb::containsRigModelForExifString(const QString& exifModel, bool restricted) const
{
    if (exifModel.isEmpty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto holds = [&](const Part& part) {
        for (const auto& entry : part.rigs) {
            const RigModel& rig = entry.second;
            if (rig.refIndex > rig.secCameras.size())
                continue;
            for (std::size_t p = 0; p < rig.cameraCount(); ++p)
                if (rig.cameraAttr(p)[RigKeyCameraModel].compare(exifModel, Qt::CaseInsensitive) == 0)
                    return true;
        }
        return false;
    };
    return ((!restricted && m_settings.allowUserDB) && holds(m_user)) || holds(m_internal);
}

bool CameraModelDb::findRigModel(const QString& name, RigModel& model, bool restricted) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!restricted && m_settings.allowUserDB) {
        const auto it = m_user.rigs.find(name);
        if (it != m_user.rigs.end()) {
            model = it->second;
            return true;
        }
    }
    const auto it = m_internal.rigs.find(name);
    if (it == m_internal.rigs.end())
        return false;
    model = it->second;
    return true;
}

void CameraModelDb::rigNames(const rig_filter_t& filter, std::map<QString, std::size_t>& names) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    names.clear();
    for (const Part* part : {&m_internal, &m_user}) {
        if (part == &m_user && !m_settings.allowUserDB)
            continue;
        for (const auto& kv : part->rigs) {
            std::size_t matched = 0;
            if (kv.second.matchedAnyOrder(filter, filter.sameCount, matched))
                names[kv.first] = matched; // a user model replaces the internal one
        }
    }
}

bool CameraModelDb::findBestRigModel(const rig_filter_t& filter, bool restricted, RigModel& model) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const RigModel* best = nullptr;
    std::size_t bestMatched = 0;
    for (const Part* part : {&m_user, &m_internal}) {
        if (part == &m_user && (restricted || !m_settings.allowUserDB))
            continue;
        for (const auto& kv : part->rigs) {
            std::size_t matched = 0;
            if (kv.second.matchedAnyOrder(filter, filter.sameCount, matched) && (!best || matched > bestMatched)) {
                best = &kv.second;
                bestMatched = matched;
            }
        }
    }
    if (!best)
        return false;
    model = *best;
    return true;
}

bool CameraModelDb::setRigModel(const RigModel& model, bool user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (model.name.trimmed().isEmpty() || (user && m_settings.userDBReadOnly))
        return false;
    (user ? m_user : m_internal).rigs[model.name] = model;
    return true;
}

bool CameraModelDb::removeRigModel(const QString& name, bool user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (user && m_settings.userDBReadOnly)
        return false;
    return (user ? m_user : m_internal).rigs.erase(name) > 0;
}

CameraSource CameraModelDb::calcRigSource(const RigModel& model) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto same = [&model](const RigModel& other) { return other.equal(model); };
    if (m_settings.allowUserDB) {
        const auto it = m_user.rigs.find(model.name);
        if (it != m_user.rigs.end() && same(it->second))
            return m_internal.rigs.count(model.name) ? CameraSourceInternalDBEdited : CameraSourceUserDB;
    }
    const auto it = m_internal.rigs.find(model.name);
    if (it != m_internal.rigs.end() && same(it->second))
        return CameraSourceInternalDB;
    return CameraSourceProjectFile;
}

CameraModelDb* serviceCamDB()
{
    static CameraModelDb db;
    return &db;
}

// ---- files ------------------------------------------------------------------------

namespace {

enum class Section { None, Version, Rigs, Cameras, Mappings };

// Parses text database lines into `part`; the version must be given.
bool parseText(const QString& text, CameraModelDb& db, bool& versionSeen, QString& msg,
               std::vector<CameraModelFromDB>& cameras, std::map<QString, QString>& mappings,
               std::map<QString, RigModel>& rigs)
{
    Section section = Section::None;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        auto fail = [&](const QString& why) {
            msg = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
            return false;
        };
        if (t == QLatin1String("[version]")) {
            section = Section::Version;
        } else if (t == QLatin1String("[rigs]")) {
            section = Section::Rigs;
        } else if (t == QLatin1String("[cameras]")) {
            section = Section::Cameras;
        } else if (t == QLatin1String("[mappings]")) {
            section = Section::Mappings;
        } else if (section == Section::Version) {
            if (t != QString::number(kCameraDbVersion))
                return fail(QStringLiteral("unsupported version ") + t);
            versionSeen = true;
        } else if (!versionSeen) {
            return fail(QStringLiteral("data before the version"));
        } else if (section == Section::Cameras) {
            CameraModelFromDB m;
            QString why;
            if (!cameradb::text2CameraParams(line, kCameraDbVersion, m, why))
                return fail(why);
            cameras.push_back(m);
        } else if (section == Section::Mappings) {
            QStringList f;
            if (!splitFields(line, f) || f.size() != 2 || f[0].isEmpty() || !validCameraName(f[1]))
                return fail(QStringLiteral("malformed mapping"));
            mappings[f[0]] = f[1];
        } else if (section == Section::Rigs) {
            RigModel r;
            QString why;
            if (!cameradb::text2RigModel(line, kCameraDbVersion, r, why))
                return fail(why);
            rigs[r.name] = r;
        } else {
            return fail(QStringLiteral("line outside a section"));
        }
    }
    (void)db;
    if (!versionSeen) {
        msg = QStringLiteral("no version");
        return false;
    }
    return true;
}

// The XML file wraps the text lines: <cameradb version="19"> with one
// <camera>, <mapping> or <rig> element per line.
bool writeXml(const QString& path, const std::vector<CameraModelFromDB>& cameras,
              const std::map<QString, QString>& mappings, const std::map<QString, RigModel>& rigs, QString& msg)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        msg = QStringLiteral("cannot write ") + path;
        return false;
    }
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("cameradb"));
    w.writeAttribute(QStringLiteral("version"), QString::number(kCameraDbVersion));
    for (const auto& kv : rigs)
        w.writeTextElement(QStringLiteral("rig"), cameradb::rigModel2Text(kv.second, kCameraDbVersion));
    for (const CameraModelFromDB& m : cameras) {
        w.writeStartElement(QStringLiteral("camera"));
        w.writeAttribute(QStringLiteral("modified"), QString::number(m.modified));
        w.writeCharacters(cameradb::cameraParams2Text(m, kCameraDbVersion));
        w.writeEndElement();
    }
    for (const auto& kv : mappings) {
        w.writeStartElement(QStringLiteral("mapping"));
        w.writeAttribute(QStringLiteral("exifid"), kv.first);
        w.writeAttribute(QStringLiteral("name"), kv.second);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError() || !f.commit()) {
        msg = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

bool readXml(const QString& path, std::vector<CameraModelFromDB>& cameras, std::map<QString, QString>& mappings,
             std::map<QString, RigModel>& rigs, QString& msg)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        msg = QStringLiteral("cannot read ") + path;
        return false;
    }
    QDomDocument doc;
    QString err;
    int line = 0;
    if (!doc.setContent(&f, &err, &line)) {
        msg = QStringLiteral("%1: line %2: %3").arg(path).arg(line).arg(err);
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("cameradb") ||
        root.attribute(QStringLiteral("version")) != QString::number(kCameraDbVersion)) {
        msg = path + QStringLiteral(": not a camera database of version %1").arg(kCameraDbVersion);
        return false;
    }
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        QString why;
        if (e.tagName() == QLatin1String("camera")) {
            CameraModelFromDB m;
            if (!cameradb::text2CameraParams(e.text(), kCameraDbVersion, m, why)) {
                msg = path + QStringLiteral(": camera: ") + why;
                return false;
            }
            m.modified = e.attribute(QStringLiteral("modified")).toULongLong();
            cameras.push_back(m);
        } else if (e.tagName() == QLatin1String("rig")) {
            RigModel r;
            if (!cameradb::text2RigModel(e.text(), kCameraDbVersion, r, why)) {
                msg = path + QStringLiteral(": rig: ") + why;
                return false;
            }
            rigs[r.name] = r;
        } else if (e.tagName() == QLatin1String("mapping")) {
            const QString id = e.attribute(QStringLiteral("exifid"));
            const QString name = e.attribute(QStringLiteral("name"));
            if (id.isEmpty() || !validCameraName(name)) {
                msg = path + QStringLiteral(": malformed mapping");
                return false;
            }
            mappings[id] = name;
        }
    }
    return true;
}

void setSource(std::vector<CameraModelFromDB>& cameras, std::map<QString, RigModel>& rigs, CameraSource s)
{
    for (CameraModelFromDB& m : cameras)
        m.params.source = s;
    for (auto& kv : rigs)
        kv.second.cameraModelSource = s;
}

} // namespace

bool CameraDbIo::loadXML(const QString& internalPath, const QString& userPath)
{
    m_message.clear();
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        const QString& path = k == 0 ? internalPath : userPath;
        if (path.isEmpty())
            continue;
        std::vector<CameraModelFromDB> cameras;
        std::map<QString, QString> mappings;
        std::map<QString, RigModel> rigs;
        if (!readXml(path, cameras, mappings, rigs, m_message)) {
            ok = false;
            continue;
        }
        setSource(cameras, rigs, k == 0 ? CameraSourceInternalDB : CameraSourceUserDB);
        std::lock_guard<std::recursive_mutex> lock(m_db.m_mutex);
        CameraModelDb::Part& part = k == 0 ? m_db.m_internal : m_db.m_user;
        part.cameras = std::move(cameras);
        part.mappings = std::move(mappings);
        part.rigs = std::move(rigs);
    }
    return ok;
}

bool CameraDbIo::loadAndSavePreviousUserXML()
{
    const CameraDbSettings s = m_db.settings();
    for (unsigned long v = kCameraDbVersion - 1; v >= 1; --v) {
        const QString old = s.userDBLoadFileName(v);
        if (!QFile::exists(old))
            continue;
        // Older files hold the same lines under their own version number.
        QFile f(old);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray data = f.readAll();
        const QByteArray from = "version=\"" + QByteArray::number(qulonglong(v)) + "\"";
        const QByteArray to = "version=\"" + QByteArray::number(qulonglong(kCameraDbVersion)) + "\"";
        data.replace(from, to);
        const QString tmp = s.userDBLoadFileName(kCameraDbVersion) + QStringLiteral(".import");
        {
            QSaveFile t(tmp);
            if (!t.open(QIODevice::WriteOnly) || t.write(data) != data.size() || !t.commit())
                return false;
        }
        const bool ok = loadXML(QString(), tmp) && saveUserXML();
        QFile::remove(tmp);
        return ok;
    }
    m_message = QStringLiteral("no earlier user camera database");
    return false;
}

bool CameraDbIo::loadAndSaveInternalTextDB(const QString& textIn)
{
    m_message.clear();
    const CameraDbSettings s = m_db.settings();
    QString text = textIn;
    if (text.isEmpty()) {
        registerBuiltinCameraDb();
        QFile f(s.builtinTextDB);
        if (!f.open(QIODevice::ReadOnly)) {
            m_message = QStringLiteral("cannot read ") + s.builtinTextDB;
            return false;
        }
        text = QString::fromUtf8(f.readAll());
    }
    std::vector<CameraModelFromDB> cameras;
    std::map<QString, QString> mappings;
    std::map<QString, RigModel> rigs;
    bool versionSeen = false;
    if (!parseText(text, m_db, versionSeen, m_message, cameras, mappings, rigs))
        return false;
    if (cameras.empty()) {
        m_message = QStringLiteral("the camera database holds no camera model");
        return false;
    }
    setSource(cameras, rigs, CameraSourceInternalDB);
    {
        std::lock_guard<std::recursive_mutex> lock(m_db.m_mutex);
        m_db.m_internal.cameras = cameras;
        m_db.m_internal.mappings = mappings;
        m_db.m_internal.rigs = rigs;
    }
    if (!s.dataFolder.isEmpty())
        return writeXml(s.internalDBFileName(kCameraDbVersion), cameras, mappings, rigs, m_message);
    return true;
}

void CameraDbIo::clearUserXML()
{
    std::lock_guard<std::recursive_mutex> lock(m_db.m_mutex);
    m_db.m_user = CameraModelDb::Part();
}

bool CameraDbIo::addUserXML(const QString& path)
{
    std::vector<CameraModelFromDB> cameras;
    std::map<QString, QString> mappings;
    std::map<QString, RigModel> rigs;
    if (!readXml(path, cameras, mappings, rigs, m_message))
        return false;
    setSource(cameras, rigs, CameraSourceUserDB);
    for (const CameraModelFromDB& m : cameras)
        if (!m_db.setCameraModel(m, true))
            return false;
    for (const auto& kv : mappings)
        m_db.setMapping(ExifID(kv.first), kv.second, true);
    for (const auto& kv : rigs)
        m_db.setRigModel(kv.second, true);
    return true;
}

bool CameraDbIo::saveUserXML()
{
    const CameraDbSettings s = m_db.settings();
    if (s.dataFolder.isEmpty()) {
        m_message = QStringLiteral("no data folder");
        return false;
    }
    return exportUserXML(s.userDBLoadFileName(kCameraDbVersion));
}

bool CameraDbIo::exportUserXML(const QString& path)
{
    CameraModelDb::Part copy;
    {
        std::lock_guard<std::recursive_mutex> lock(m_db.m_mutex);
        copy = m_db.m_user;
    }
    return writeXml(path, copy.cameras, copy.mappings, copy.rigs, m_message);
}

} // namespace zomra
