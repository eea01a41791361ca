#include "velkad/app/zomra_cmd_project_creator.h"

#include "libzomra/common/zomra_geo_importer.h"
#include "libzomra/common/zomra_sequoia_images.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_rig_creator.h"
#include "libzomra/params/zomra_rig_makers.h"
#include "libzomra/services/param_service.h"

#include <zomra/file/File.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/log/Log.h>

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace zomra {

CmdProjectCreator::CmdProjectCreator(QString imageDir, QString geolocationFile, QString geolocationFormat,
                                     QString projectFile, QStringList camBands, bool ignoreNonGeotagged,
                                     QString splitImageDir, bool disableCsGuess)
    : imageDir(std::move(imageDir))
    , geolocationFile(std::move(geolocationFile))
    , geolocationFormat(std::move(geolocationFormat))
    , projectFile(std::move(projectFile))
    , camBands(std::move(camBands))
    , ignoreNonGeotagged(ignoreNonGeotagged)
    , splitImageDir(std::move(splitImageDir))
    , disableCsGuess(disableCsGuess)
{
}

bool CmdProjectCreator::createProject()
{
    const bool initialised = init();
    createCameraRigs();
    const bool camerasLoaded = loadCameras();
    Param& param = serviceParam()->param();
    param.inputs().setDefaultGroups();
    param.validateInputs();
    param.inputs().setGCPCS(param.outCSDef(), false);
    return initialised && camerasLoaded;
}

bool CmdProjectCreator::init()
{
    Param& param = serviceParam()->param();
    const QString workspace = file::dirname(projectFile);
    QString name = QFileInfo(projectFile).fileName();
    if (name.endsWith(QLatin1String(".zrd"), Qt::CaseInsensitive))
        name.chop(4);
    QDir().mkpath(workspace);
    param.setWorkspace(workspace);
    param.setName(name);
    serviceParam()->initializeLog();

    const bool imagesFound = addImages();
    loadAllExif();
    const bool geotagsRead = parseGeoTags();
    if (ignoreNonGeotagged)
        param.inputs().removeNonGeotaggedImages();
    if (hasMixedSequoiaImages(param.inputs().images) && removeSequoiaRgbImages(param.inputs().images) > 0)
        ZOMRA_LOG(log::warning) << "Warning w9019: Sequoia projects with both RGB images and single band images are not "
                                   "supported. All RGB images will be automatically removed from the project.";
    return imagesFound && geotagsRead;
}

bool CmdProjectCreator::addImages()
{
    Inputs& inputs = serviceParam()->param().inputs();
    const QStringList files = imageDir.isEmpty()
                                  ? QStringList()
                                  : file::find(imageDir, QStringLiteral("*.jpg,*.jpeg,*.tif,*.tiff"), false);
    for (const QString& path : files)
        inputs.addImage(file::absolute_filepath(path), QString(), ExifInfo(), GeoData(), kNoCameraId, {});
    const std::size_t n = inputs.images.size();
    ZOMRA_LOG(log::info) << "Found " << quint64(n) << " images.";
    return n != 0;
}

void CmdProjectCreator::loadAllExif()
{
    Inputs& inputs = serviceParam()->param().inputs();
    const std::uint64_t read = inputs.loadAllExifAndSort();
    ZOMRA_LOG(log::debug) << "Read EXIF data of " << quint64(read) << " images.";
    inputs.removeImagesWithZeroSize();
}

int CmdProjectCreator::decodeGeoTagType() const
{
    if (geolocationFormat.isEmpty())
        return 5;
    if (geolocationFormat == QLatin1String("3drobotics"))
        return 0;
    if (geolocationFormat == QLatin1String("zomra-lat-long"))
        return 1;
    if (geolocationFormat == QLatin1String("zomra-long-lat"))
        return 2;
    if (geolocationFormat == QLatin1String("zomra-x-y"))
        return 3;
    if (geolocationFormat == QLatin1String("zomra-y-x"))
        return 4;
    ZOMRA_LOG(log::error) << "Invalid geotag type <" << geolocationFormat << ">!";
    return 6;
}

bool CmdProjectCreator::parseGeoTags()
{
    const int code = decodeGeoTagType();
    Param& param = serviceParam()->param();
    Inputs& inputs = param.inputs();
    if (inputs.images.empty())
        return true;
    const bool sensefly = sensefly::isExifFromSensefly(inputs.images.front().exif);
    inputs.setImgCS(geo::SystemDef(QStringLiteral("WGS84"),
                                   geo::VerticalDef(sensefly ? geo::AltGeoidHeight : geo::AltMslEgm96, 0.0)));
    switch (code) {
    case 0:
        // Flight-log decoding is not part of this build.
        ZOMRA_LOG(log::error) << "Failed to parse geotag file: flight logs cannot be read by this build!";
        return false;
    case 1:
    case 2:
    case 3:
    case 4: {
        csv::GeotagsImporter importer(code - 1);
        if (!importer.parse(geolocationFile)) {
            ZOMRA_LOG(log::error) << "Failed to parse geotag file: " << "" << "!";
            return false;
        }
        std::vector<std::uint64_t> matched;
        importer.copyData(inputs, matched);
        if (matched.empty()) {
            ZOMRA_LOG(log::error) << "No geotag found!";
            return false;
        }
        break;
    }
    case 5:
        break;
    default:
        return false;
    }
    inputs.fixGeotags(true);
    if (disableCsGuess)
        param.outCSDef().setWkt(QStringLiteral("DISABLED_OUT_CS"));
    return true;
}

void CmdProjectCreator::filterGeotagged()
{
    if (ignoreNonGeotagged)
        serviceParam()->param().inputs().removeNonGeotaggedImages();
}

void CmdProjectCreator::createCameraRigs()
{
    Inputs& inputs = serviceParam()->param().inputs();
    inputs.removeUnassignedCameras();
    if (inputs.images.empty())
        return;
    RigCreator creator;
    creator.setMultipageSplitDir(splitImageDir);
    creator.createMultipageRigMakers(inputs, true);
    for (const auto& maker : creator.makers()) {
        ZOMRA_LOG(log::info) << "Creating camera rig " << maker->rigModel().name;
        maker->start(1);
        maker->wait();
    }
    inputs.removeUnassignedRigCameras();
}

bool CmdProjectCreator::loadCameras()
{
    ZOMRA_LOG(log::debug) << "Load cameras";
    Inputs& inputs = serviceParam()->param().inputs();
    if (!serviceParam()->loadCameras(inputs, true, camBands))
        return false;
    return cameraModelsValid(inputs);
}

bool cameraModelsValid(const Inputs& inputs)
{
    std::size_t valid = 0;
    for (const auto& entry : inputs.cameras) {
        if (entry.second.valid(true, true))
            ++valid;
        else
            ZOMRA_LOG(log::error) << "Camera model " << inputs.cameras.cameraUniqueName(entry.first)
                                  << " is not valid for its images.";
    }
    return valid == inputs.cameras.size();
}

} // namespace zomra
