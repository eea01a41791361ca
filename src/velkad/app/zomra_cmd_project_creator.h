#pragma once
// Builds a new project from a folder of images without any user interface,
// into the parameter set of the parameter service: workspace and name, the
// images with their EXIF data, geolocation from the EXIF or a geolocation
// file, camera rigs, camera models, image groups and coordinate systems. It
// does not write the project file; the caller saves it.
//
// Runs on the main thread; the rig makers run one after the other.

#include <QString>
#include <QStringList>

namespace zomra {

class Inputs;

// True when every camera model of the inputs is valid for its images; each
// model that is not is logged as an error.
bool cameraModelsValid(const Inputs& inputs);

class CmdProjectCreator
{
public:
    CmdProjectCreator(QString imageDir, QString geolocationFile, QString geolocationFormat, QString projectFile,
                      QStringList camBands, bool ignoreNonGeotagged, QString splitImageDir, bool disableCsGuess);

    // The whole creation; every stage runs even after an earlier one failed.
    bool createProject();
    bool init();
    bool addImages();
    void loadAllExif();
    bool parseGeoTags();
    // 0 flight log, 1 to 4 geotag text formats, 5 none, 6 invalid.
    int decodeGeoTagType() const;
    void createCameraRigs();
    bool loadCameras();
    void filterGeotagged();

private:
    QString imageDir;
    QString geolocationFile;
    QString geolocationFormat;
    QString projectFile;
    QStringList camBands;
    bool ignoreNonGeotagged;
    QString splitImageDir;
    bool disableCsGuess;
};

} // namespace zomra
