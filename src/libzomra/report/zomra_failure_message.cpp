#include "libzomra/report/zomra_failure_message.h"

#include <zomra/framework/Services.h>

namespace zomra::failure_message {

namespace {

QString detail(const QString& a1)
{
    return a1.isEmpty() ? QString() : a1 + ".";
}

const QStringList& noCalibrationReasons()
{
    static const QStringList reasons = {
        "The image quality is not sufficient (blurry images, no texture, etc.).",
        "There is no overlap between the images.",
        "The camera model associated to the cameras is not correct.",
        "The image geolocation or coordinate system is not correct.",
        "The GCP geolocation or coordinate system is not correct.",
    };
    return reasons;
}

} // namespace

QString message()
{
    const ApplicationStateService* state = serviceApplicationState();
    const QString a0 = state->procFailArg(0);
    const QString a1 = state->procFailArg(1);
    switch (state->procFailCode()) {
    case 1: return a0;
    case 2: return "Incompatible camera models.";
    case 3: return "Cannot convert the GCPs coordinate system to the output coordinate system.";
    case 4: return "Invalid output coordinate system.";
    case 6: return "The images and GCPs do not lie in the same area.";
    case 7: return "Cannot open image " + a0 + ". " + detail(a1);
    case 8: return "Generating grayscale normalized image: cannot open image " + a0 + ". " + detail(a1);
    case 9: return "Generating grayscale normalized image: cannot open image " + a0 + " for writing. " + detail(a1);
    case 10: return "Generating grayscale normalized image: cannot read from " + a0 + " rect " + a1 + ".";
    case 11: return "Generating grayscale normalized image: cannot write to image " + a0 + ".";
    case 12: return "Generating thumbnail: cannot read from " + a0 + ".";
    case 13: return "Only " + a0 + "% of the images have geolocation.";
    case 14: return "The alternative processing requires geometrically verified matching.";
    case 15: return "Could not start calibration: No relations.";
    case 17: return "No calibrated cameras.";
    case 18: return "Rematching failed with " + a0 + "!";
    case 19: return "Cannot compute the orthomosaic area.";
    case 20: return "Cannot compute the average ground sampling distance (GSD).";
    default: return QString();
    }
}

void cause(QString& cause, QStringList& reasons)
{
    cause.clear();
    reasons.clear();
    const ApplicationStateService* state = serviceApplicationState();
    const QString a0 = state->procFailArg(0);
    const QString a1 = state->procFailArg(1);
    switch (state->procFailCode()) {
    case 2: cause = "The camera model is not compatible with the images."; break;
    case 3:
        cause = "The GCP geolocation could not be transformed from the GCP coordinate system into the output "
                "coordinate system.";
        break;
    case 4:
        cause = "There is no conversion between image and output coordinate system or GCP and output coordinate "
                "system.";
        break;
    case 6:
        cause = "The images and GCPs do not lie in the same area. This can be due to:";
        reasons << "Incorrect image geolocation / coordinate system."
                << "Incorrect GCP geolocation / coordinate system.";
        break;
    case 7:
    case 8:
        cause = "The image " + a0 +
                " could not be opened because the image does not exist or the image file has no read permission.";
        break;
    case 9:
        cause = "The image " + a0 +
                " could not be opened for writing because the target directory does not exist or does not have "
                "write permission.";
        break;
    case 10:
        reasons << "The file " + a0 + " could be opened but could not be read because the file is corrupted."
                << a1 + " is the coordinates of the rectangle defining the image. If the image needs to be tiled it "
                        "contains the coordinates of the image tile. If the coordinates are outside the images size "
                        "the file cannot be read.";
        break;
    case 11: cause = "The file " + a0 + " could be opened but could not be written."; break;
    case 12: cause = "Error reading file " + a0 + " because the file is corrupted."; break;
    case 13: cause = "The alternative processing mode is used and there are not enough geolocated images."; break;
    case 15:
        cause = "The alternative processing mode is used and could not start calibrating the images because:";
        reasons << "The image quality is not sufficient (blurry images, no texture, etc.)."
                << "There is no overlap between the images." << "The image geolocation is not correct.";
        break;
    case 17:
    case 20:
        cause = "No cameras could be calibrated because either:";
        reasons = noCalibrationReasons();
        break;
    case 19: cause = "No cameras are calibrated."; break;
    default: break;
    }
}

} // namespace zomra::failure_message
