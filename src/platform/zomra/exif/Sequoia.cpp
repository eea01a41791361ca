#include <zomra/exif/Sequoia.h>

namespace zomra::sequoia {

bool isSequoiaImage(const ExifInfo& exif)
{
    // The model text also names variants of the camera ("Sequoia+"), so the
    // model is matched by its start. Files written by some tools drop the
    // make; a make that is present must be the camera's maker.
    const QString model = exif.model.simplified();
    if (!model.startsWith(QLatin1String("sequoia"), Qt::CaseInsensitive))
        return false;
    const QString make = exif.make.simplified();
    return make.isEmpty() || make.contains(QLatin1String("parrot"), Qt::CaseInsensitive);
}

} // namespace zomra::sequoia
