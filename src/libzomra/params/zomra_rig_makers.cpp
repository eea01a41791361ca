#include "libzomra/params/zomra_rig_makers.h"

#include "libzomra/common/exif_from_gdal.h"
#include "libzomra/common/zomra_gdal_multipage.h"
#include "libzomra/params/zomra_multipage_exporter.h"
#include "libzomra/params/zomra_exif_functions.h"

#include <zomra/exif/Cexiv2.h>
#include <zomra/exif/Exif.h>
#include <zomra/file/File.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/log/Log.h>
#include <zomra/model/Validity.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace zomra {

namespace {

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The band rule of a tagged image at a rig position: the camera has no
// bands, as many as the image, or as many as the image plus its garbage
// bands.
bool bandsFit(const rig_camera_filter_t& camera, const ExifInfo& exif)
{
    const std::size_t b = camera.bands.size();
    const std::uint64_t e = exif.bandCount;
    if (b == 0 || b == e)
        return true;
    return e < b && b == e + camera.bands.garbageBandCount();
}

// The reference position lies among the cameras, so positions can be
// addressed (a model read from a damaged database may break this).
bool addressable(const RigModel& model)
{
    return model.refIndex <= model.secCameras.size();
}

QString toQ(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// ---- CameraRigMaker -----------------------------------------------------------

CameraRigMaker::CameraRigMaker(Inputs& inputs, const RigModel& model) : Worker(1), m_model(model), m_source(inputs)
{
}

CameraRigMaker::~CameraRigMaker() = default;

bool CameraRigMaker::equal(const CameraRigMaker& other) const
{
    return std::string(className()) == other.className() && m_model.equal(other.m_model) &&
           m_model.cameraModelSource == other.m_model.cameraModelSource;
}

void CameraRigMaker::getRigCameras(std::vector<CameraData>& cameras) const
{
    cameras.clear();
    for (std::size_t p = 0; p < m_model.cameraCount(); ++p) {
        const RigModelCameraAttr& attr = m_model.cameraAttr(p);
        if (!attr.enabled)
            continue;
        CameraData camera;
        if (!attr.cameraName.isEmpty())
            camera.setName(attr.cameraName);
        if (!attr.bands.empty())
            camera.setBands(attr.bands, true);
        cameras.push_back(camera);
    }
}

const CameraData* CameraRigMaker::rigCameraOfPosition(std::uint64_t position) const
{
    if (position >= m_model.cameraCount() || !m_model.cameraAttr(position).enabled)
        return nullptr;
    std::size_t k = 0;
    for (std::size_t p = 0; p < position; ++p)
        k += m_model.cameraAttr(p).enabled ? 1 : 0;
    return k < m_rigCameras.size() ? &m_rigCameras[k] : nullptr;
}

void CameraRigMaker::copyCameras(const Inputs& inputs, std::vector<CameraData>& cameras,
                                 const std::vector<std::vector<std::string>>& pageLists)
{
    for (std::size_t i = 0; i < inputs.images.size() && i < pageLists.size(); ++i) {
        if (!pageLists[i].empty())
            continue;
        const std::uint64_t id = inputs.images[i].cameraId;
        if (id == kNoCameraId || !inputs.cameras.contains(id) || m_work.cameras.contains(id))
            continue;
        m_work.addCamera(inputs.cameras.at(id));
    }
    for (const Rig& rig : inputs.rigs)
        if (m_work.rigContainsAllCameraIds(rig))
            m_work.addCameraRig(rig);
    for (CameraData& camera : cameras) {
        camera.id = kNoCameraId;
        camera.id = m_work.addCamera(camera);
    }

    Rig rig;
    rig.name = m_model.name;
    rig.mode = m_model.mode;
    rig.adjustRefCamera = m_model.adjustRefCamera;
    rig.cameraDetection = m_model.cameraDetection;
    rig.cameraModelSource = m_model.cameraModelSource;
    rig.refIndex = m_model.refIndex;
    rig.refCamera = RigCameraAttr();
    rig.refCamera.detectionString = m_model.refCamera[RigKeyDetectionString];
    for (const auto& sec : m_model.secCameras) {
        SecRigCamera<RigCameraAttr> c;
        c.attr.id = kNoCameraId;
        c.attr.detectionString = sec.attr[RigKeyDetectionString];
        c.attr.enabled = sec.attr.enabled;
        c.relatives = sec.relatives;
        rig.secCameras.push_back(c);
    }
    std::size_t k = 0;
    for (std::size_t p = 0; p < m_model.cameraCount() && k < cameras.size(); ++p)
        if (m_model.cameraAttr(p).enabled)
            rig.setCameraId(p, cameras[k++].id);
    for (const Rig& other : m_work.rigs)
        if (other.overlappingCameras(rig))
            return;
    m_work.addCameraRig(rig);
}

void CameraRigMaker::resetWorkingInputs()
{
    m_work = Inputs();
    m_work.setProcConv(m_source.imgCS.def(), m_source.gcpCS.def(), m_source.outCS.def());
}

void CameraRigMaker::finish()
{
    m_work.sortImages();
    m_source = m_work;
    m_work = Inputs();
}

// ---- MultipageRigMaker --------------------------------------------------------

MultipageRigMaker::MultipageRigMaker(Inputs& inputs, const RigModel& model) : CameraRigMaker(inputs, model) {}

MultipageRigMaker::~MultipageRigMaker()
{
    stopAndWait();
}

bool MultipageRigMaker::matchingExif(const RigModel& model, const ExifInfo& exif)
{
    if (!addressable(model) || !exif::multipageRigImage(exif))
        return false;
    if (exif.pageCount < 2) {
        if (exif.rigCameraIndex == ~std::uint64_t(0) || exif.rigCameraIndex >= model.cameraCount())
            return false;
        return sameText(model.cameraAttr(exif.rigCameraIndex)[RigKeyCameraModel], exif.safeCameraModel());
    }
    if (exif.pageCount != model.enabledCameraCount())
        return false;
    return sameText(model.refCamera[RigKeyCameraModel], exif.safeCameraModel());
}

bool MultipageRigMaker::multipageRigImage(const RigModel& model, const InputImage& image)
{
    const ExifInfo& exif = image.exif;
    if (exif.empty() || !exif::multipageRigImage(exif) || !matchingExif(model, exif))
        return false;
    if (exif.pageCount == model.enabledCameraCount())
        return image.isTiff();
    if (exif.pageCount >= 2)
        return false;
    if (exif.rigCameraIndex >= model.cameraCount())
        return false;
    return bandsFit(model.cameraAttr(exif.rigCameraIndex), exif);
}

bool MultipageRigMaker::partOfTheRig(const InputImage& image, std::uint64_t) const
{
    return multipageRigImage(m_model, image);
}

bool MultipageRigMaker::do_init(unsigned long& steps)
{
    resetWorkingInputs();
    m_rigCameras.clear();
    const std::size_t n = addressable(m_model) ? m_source.images.size() : 0;
    steps = n == 0 ? 0 : static_cast<unsigned long>(2 * n + 1);
    m_pages.assign(n, {});
    m_pageExifs.assign(n, {});
    return steps != 0;
}

bool MultipageRigMaker::do_step(unsigned long i)
{
    const std::size_t n = m_source.images.size();
    if (n != m_pages.size() || i > 2 * n)
        return false;
    if (i < n) {
        // A failed split is not a failed run: the image is carried over.
        splitRigMultipageImage(i, true);
        return true;
    }
    if (i == n) {
        getRigCameras(m_rigCameras);
        copyCameras(m_source, m_rigCameras, m_pages);
        return true;
    }
    placeImage(i - (n + 1));
    if (i == 2 * n) {
        m_work.removeUnassignedRigCameras();
        finish();
    }
    return true;
}

void MultipageRigMaker::placeImage(std::uint64_t j)
{
    const InputImage& source = m_source.images[j];
    const std::vector<std::string>& pages = m_pages[j];
    std::uint64_t index = 0;
    if (pages.empty()) {
        if (!m_work.findByPath(source.path, index))
            m_work.addImage(source);
        return;
    }
    const bool split = pages.size() == m_model.enabledCameraCount() && pages.size() >= 2;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const QString pagePath = toQ(pages[k]);
        CameraData* rigCamera = nullptr;
        if (split)
            rigCamera = k < m_rigCameras.size() ? &m_rigCameras[k] : nullptr;
        else
            rigCamera = const_cast<CameraData*>(rigCameraOfPosition(source.exif.rigCameraIndex));
        if (!rigCamera) {
            // A tagged image of a position whose camera is disabled: the rig
            // has no camera for it, so it stays out of the project.
            log_warning() << "The image " << pagePath << " belongs to a disabled camera of the rig "
                          << m_model.name << " and is left out";
            continue;
        }
        const std::uint64_t id = rigCamera->id;
        if (m_work.findByPath(pagePath, index)) {
            m_work.setCamera(index, id, true);
            continue;
        }
        InputImage image;
        if (pagePath == source.path) {
            image = source;
        } else {
            image.setPath(pagePath);
            if (k < m_pageExifs[j].size())
                image.setExif(m_pageExifs[j][k]);
        }
        CameraData camera = *rigCamera;
        const std::size_t real = camera.bands.size() - camera.bands.garbageBandCount();
        if (image.exif.bandCount < camera.bands.size() && image.exif.bandCount == real) {
            camera.bands.removeGarbage();
            if (m_work.replaceCamera(id, camera, false))
                *rigCamera = camera;
        }
        image.cameraId = id;
        if (m_work.addImage(image))
            m_work.loadExifGeo(m_work.images.size() - 1);
    }
}

bool MultipageRigMaker::splitRigMultipageImage(std::uint64_t index, bool overwrite)
{
    if (index >= m_pages.size() || index >= m_source.images.size())
        return false;
    m_pages[index].clear();
    m_pageExifs[index].clear();
    const InputImage& image = m_source.images[index];
    if (m_model.secCameras.empty() || !partOfTheRig(image, 0))
        return false;
    if (image.exif.pageCount < 2) {
        m_pages[index].push_back(image.path.toStdString());
        return true;
    }
    if (image.exif.pageCount != m_model.enabledCameraCount())
        return false;

    const QString base = m_splitDir.isEmpty() ? file::dirname(image.path) : m_splitDir;
    QStringList directories, suffixes;
    for (std::size_t p = 0; p < m_model.cameraCount(); ++p) {
        if (!m_model.cameraAttr(p).enabled)
            continue;
        const QString k = QString::number(p + 1);
        suffixes << QStringLiteral("_") + k;
        directories << base + QStringLiteral("_cam") + k;
    }
    const QStringList paths = MultiPageExporter::export_paths(image.path, directories, suffixes);
    if (std::uint64_t(paths.size()) != image.exif.pageCount)
        return false;

    bool present = !overwrite;
    for (const QString& p : paths)
        present = present && file::exists(p);
    if (present) {
        // Existing page files are taken as they are; their metadata is read
        // back so that the pages are placed like freshly split ones.
        std::vector<ExifInfo> exifs;
        for (const QString& p : paths) {
            ExifInfo e;
            ExifImageInfo info;
            if (!exif::readExif(p, e, info, -1))
                return false;
            exifs.push_back(e);
        }
        m_pageExifs[index] = exifs;
    } else {
        for (const QString& dir : directories) {
            if (!file::mkdir(dir)) {
                log_info() << "Cannot create directory " << dir;
                return false;
            }
        }
        log_info() << "Exporting image " << image.path << " to ";
        for (const QString& p : paths)
            log_info() << p << " ";
        if (!gdal::exportMultipage(image.path, paths) || !file::allExist(paths))
            return false;
        if (!writePageMetadata(image, paths))
            return false;
    }
    for (const QString& p : paths)
        m_pages[index].push_back(p.toStdString());
    return true;
}

bool MultipageRigMaker::writePageMetadata(const InputImage& image, const QStringList& pagePaths)
{
    const std::uint64_t index = std::uint64_t(&image - m_source.images.data());
    std::vector<ExifInfo> exifs;
    try {
        Cexiv2 whole;
        whole.read(image.path);
        ExifInfo wholeExif;
        whole.fillExifInfo(wholeExif);
        const QString serial = wholeExif.getSerialNumber();
        std::size_t c = 0;
        for (std::size_t p = 0; p < m_model.cameraCount(); ++p) {
            if (!m_model.cameraAttr(p).enabled)
                continue;
            // Cexiv2 holds one file's metadata; every page starts from a
            // fresh read of the image.
            Cexiv2 page;
            page.read(image.path);
            page.extractPageExif(c, image.exif.pageCount);
            page.setRigCameraIndex(p);
            ExifInfo pageExif;
            page.fillExifInfo(pageExif);
            const QString own = pageExif.getSerialNumber();
            if (!serial.isEmpty() && (own.isEmpty() || own == serial))
                page.setCameraSerialNumber(serial + QLatin1Char('_') + QString::number(p));
            if (gpsValid(image.geo.gps))
                page.setGeoGps(image.geo);
            if (image.geo.validOri())
                page.setGeoOri(image.geo);
            page.write(pagePaths[int(c)]);

            ExifImageInfo info;
            if (!imageInfoWithGDAL(pagePaths[int(c)], info))
                return false;
            ExifInfo stored;
            if (!exif::readExif(pagePaths[int(c)], stored, info, -1))
                return false;
            exifs.push_back(stored);
            ++c;
        }
    } catch (const std::exception& e) {
        log_warning() << "Cannot write the metadata of the pages of " << image.path << ": " << e.what();
        return false;
    }
    m_pageExifs[index] = exifs;
    return true;
}

// ---- FileStructRigMaker -------------------------------------------------------

FileStructRigMaker::FileStructRigMaker(Inputs& inputs, const RigModel& model,
                                       const std::vector<std::string>& directories)
    : CameraRigMaker(inputs, model), m_directories(directories)
{
}

FileStructRigMaker::~FileStructRigMaker()
{
    stopAndWait();
}

bool FileStructRigMaker::equal(const CameraRigMaker& other) const
{
    const auto* o = dynamic_cast<const FileStructRigMaker*>(&other);
    return o && CameraRigMaker::equal(other) && m_directories == o->m_directories;
}

bool FileStructRigMaker::partOfTheRig(const InputImage& image, std::uint64_t position) const
{
    const ExifInfo& exif = image.exif;
    if (exif.empty() || !addressable(m_model) || position >= m_model.cameraCount())
        return false;
    const RigModelCameraAttr& camera = m_model.cameraAttr(position);
    if (!sameText(camera[RigKeyCameraModel], exif.safeCameraModel()))
        return false;
    const QString serial = exif.getSerialNumber();
    if (!camera[RigKeySerialNumber].isEmpty() && !serial.isEmpty() && camera[RigKeySerialNumber] != serial)
        return false;
    return bandsFit(camera, exif);
}

bool FileStructRigMaker::do_init(unsigned long& steps)
{
    steps = 0;
    resetWorkingInputs();
    m_rigCameras.clear();
    m_files.assign(m_directories.size(), {});
    m_perDirectory = 0;
    if (!addressable(m_model) || m_directories.size() != m_model.cameraCount() ||
        m_model.cameraDetection != RigDetectionDirectory)
        return false;

    std::size_t listed = 0;
    std::size_t smallest = ~std::size_t(0);
    for (std::size_t d = 0; d < m_directories.size(); ++d) {
        const QString dir = toQ(m_directories[d]);
        const QFileInfo info(dir);
        if (!info.exists() || !info.isDir())
            break;
        QDir qdir(dir);
        const QStringList entries = qdir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : entries) {
            const QString path = qdir.filePath(name);
            ExifImageInfo image;
            if (QFileInfo(path).isFile() && imageInfoWithGDAL(path, image))
                m_files[d].push_back(name.toStdString());
        }
        smallest = std::min(smallest, m_files[d].size());
        ++listed;
    }
    if (listed == 0)
        return false;
    m_perDirectory = smallest;
    for (auto& files : m_files)
        files.resize(m_perDirectory);
    if (m_perDirectory == 0)
        return false;
    steps = static_cast<unsigned long>(m_perDirectory * m_directories.size() + 2);
    return true;
}

bool FileStructRigMaker::do_step(unsigned long i)
{
    const std::size_t files = m_perDirectory * m_directories.size();
    if (m_perDirectory == 0 || i > files + 1)
        return false;
    if (i == 0) {
        getRigCameras(m_rigCameras);
        copyCameras(m_source, m_rigCameras, {});
        return true;
    }
    if (i == files + 1) {
        finish();
        return true;
    }
    const std::size_t d = (i - 1) / m_perDirectory;
    const std::string& name = m_files[d][(i - 1) % m_perDirectory];
    if (name.empty())
        return true;
    const CameraData* rigCamera = rigCameraOfPosition(d);
    if (!rigCamera)
        return true;
    const QString path = file::cleanup(toQ(m_directories[d]) + QLatin1Char('/') + toQ(name));
    std::uint64_t index = 0;
    if (m_work.findByPath(path, index)) {
        m_work.setCamera(index, rigCamera->id, true);
        return true;
    }
    InputImage image;
    image.setPath(path);
    if (!readExifFromImage(image))
        return true;
    image.cameraId = rigCamera->id;
    if (partOfTheRig(image, d) && m_work.addImage(image))
        m_work.loadExifGeo(m_work.images.size() - 1);
    return true;
}

} // namespace zomra
