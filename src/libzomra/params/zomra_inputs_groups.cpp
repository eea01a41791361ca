// Image groups and the processing order of the images of the project inputs.

#include "libzomra/params/zomra_inputs.h"

#include "libzomra/init/rig_image_sampling.h"

#include <zomra/text/Text.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zomra {

namespace {

// Same number of bands and every band equal; the band sets' names are not
// compared.
bool sameBands(const bands_t& a, const bands_t& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k]))
            return false;
    return true;
}

// -1, 0, 1 as a is earlier than, as early as, or later than b. A time that
// is not a number is later than every number and as early as another such
// time: the orderings built on this must stay strict weak orderings, or the
// sort would run outside the range it was given.
int compareTimes(double a, double b)
{
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    if (a < b)
        return -1;
    return b < a ? 1 : 0;
}

} // namespace

// --- orderings -----------------------------------------------------------------

bool CameraTimePathImageSorting::operator()(const InputImage& a, const InputImage& b) const
{
    const auto rigIndex = [this](std::uint64_t cameraId) {
        const auto it = rigOf.find(cameraId);
        return it == rigOf.end() ? kNoCameraId : it->second.rigIndex;
    };
    const std::uint64_t ra = rigIndex(a.cameraId);
    const std::uint64_t rb = rigIndex(b.cameraId);
    if (ra != rb)
        return ra < rb;

    const int byTime = compareTimes(a.time(), b.time());
    if (ra != kNoCameraId) {
        if (byTime != 0)
            return byTime < 0;
        const int byName = QString::compare(a.fileName, b.fileName, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.cameraId < b.cameraId;
    }
    if (a.cameraId != b.cameraId)
        return a.cameraId < b.cameraId;
    if (byTime != 0)
        return byTime < 0;
    return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
}

QString RigImageSorting::key(const InputImage& image) const
{
    const auto it = cutLength.find(image.cameraId);
    if (it == cutLength.end())
        return image.fileName;
    const int cut = it->second;
    if (cut <= 0 || cut >= image.fileName.size())
        return image.fileName;
    return image.fileName.mid(cut) + image.fileName.left(cut);
}

bool RigImageSorting::operator()(const InputImage& a, const InputImage& b) const
{
    return QString::compare(key(a), key(b), Qt::CaseInsensitive) < 0;
}

// --- group queries ------------------------------------------------------------

QStringList Inputs::groups(DataType type, std::uint64_t bandCount) const
{
    QStringList out;
    for (const InputImage& image : images)
        if (image.dType() == type && image.exif.bandCount == bandCount && !out.contains(image.group))
            out << image.group;
    return out;
}

void Inputs::correctConflictingGroupNames()
{
    std::vector<ImageGroupInfo> groups = distinctiveGroups();
    std::sort(groups.begin(), groups.end());
    QString previous;
    int n = 0;
    for (const ImageGroupInfo& entry : groups) {
        // An empty name equals the initial null name on purpose: a first
        // unnamed group becomes "_1" rather than keeping no name.
        if (entry.group == previous) {
            ++n;
            const QString renamed = entry.group + QLatin1Char('_') + QString::number(n);
            for (const std::uint64_t i : entry.imageIndices)
                images[i].group = renamed;
        } else {
            previous = entry.group;
            n = 0;
        }
    }
}

bool Inputs::isGroupDisabled(const QString& name) const
{
    for (const InputImage& image : images)
        if (image.group == name && image.enabled)
            return false;
    return true;
}

bool Inputs::isGroupFeatureless(const QString& name) const
{
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        if (images[i].group != name)
            continue;
        if (rig::secondaryCameraIndex(rigs, images[i].cameraId) == kNoCameraId)
            return false;
        const RigSecondaryProcType mode = rig(i).mode;
        if (mode != RigRelyOnRelatives && mode != RigOptimizeRotationSubset)
            return false;
    }
    return true;
}

bool Inputs::filter(const QString& name, std::vector<std::uint64_t>& indices, DataType& type, bands_t& bands) const
{
    indices.clear();
    type = DNone;
    bands = bands_t(QString());
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        if (images[i].group != name)
            continue;
        const DataType t = images[i].dType();
        if (t == DNone)
            continue;
        const bands_t& b = camera(i).bands;
        if (!indices.empty() && t != type && !sameBands(b, bands))
            continue;
        indices.push_back(i);
        type = t;
        bands = b;
    }
    return !indices.empty();
}

// --- image order ----------------------------------------------------------------

void Inputs::sortImages()
{
    CameraTimePathImageSorting order;
    for (std::uint64_t r = 0; r < rigs.size(); ++r) {
        order.rigOf[rigs[r].refCamera.id].rigIndex = r;
        for (const auto& secondary : rigs[r].secCameras)
            if (secondary.attr.enabled)
                order.rigOf[secondary.attr.id].rigIndex = r;
    }
    std::sort(images.begin(), images.end(), order);

    if (rigs.empty())
        return;
    std::uint64_t a = 0;
    while (a < images.size()) {
        const auto it = order.rigOf.find(images[a].cameraId);
        if (it == order.rigOf.end()) {
            ++a;
            continue;
        }
        std::uint64_t last = a;
        bool missingTime = !images[a].hasTime();
        while (last + 1 < images.size()) {
            const auto next = order.rigOf.find(images[last + 1].cameraId);
            if (next == order.rigOf.end() || next->second.rigIndex != it->second.rigIndex)
                break;
            ++last;
            missingTime = missingTime || !images[last].hasTime();
        }
        if (last > a && missingTime)
            sortRigImagesByFilename(a, last);
        a = last + 1;
    }
}

void Inputs::sortRigImagesByFilename(std::uint64_t first, std::uint64_t last)
{
    if (images.empty())
        return;
    last = std::min<std::uint64_t>(last, images.size() - 1);
    if (first > last)
        return;

    // Longest block of one camera, and per camera the file-name prefix that
    // all its images share.
    std::map<std::uint64_t, QString> prefixes;
    std::uint64_t maxRun = 0;
    std::uint64_t run = 0;
    for (std::uint64_t p = first; p <= last; ++p) {
        const InputImage& image = images[p];
        run = (p > first && images[p - 1].cameraId == image.cameraId) ? run + 1 : 1;
        maxRun = std::max(maxRun, run);
        const auto it = prefixes.find(image.cameraId);
        if (it == prefixes.end())
            prefixes.emplace(image.cameraId, image.fileName);
        else if (!it->second.isEmpty())
            it->second = text::commonPrefix(QStringList{it->second, image.fileName}, true);
    }

    // Interleaved cameras are already in shot order.
    const std::uint64_t perCamera = (last + 1 - first) / prefixes.size();
    if (perCamera / 2 >= maxRun)
        return;

    QStringList nonEmpty;
    for (const auto& entry : prefixes)
        if (!entry.second.isEmpty())
            nonEmpty << entry.second;
    const QString suffix = text::commonSuffix(nonEmpty, true);
    if (suffix.isEmpty())
        return;

    // The prefix minus the shared suffix names the camera; moving it to the
    // end of the file name leaves the shot number to sort by.
    RigImageSorting order;
    for (const auto& entry : prefixes)
        if (entry.second.size() > suffix.size())
            order.cutLength[entry.first] = entry.second.size() - suffix.size();
    std::stable_sort(images.begin() + static_cast<std::ptrdiff_t>(first),
                     images.begin() + static_cast<std::ptrdiff_t>(last) + 1, order);
}

} // namespace zomra
