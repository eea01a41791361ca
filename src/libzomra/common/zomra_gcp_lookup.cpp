#include "libzomra/common/zomra_gcp_lookup.h"

#include "libzomra/params/zomra_inputs.h"

#include <zomra/geo/GeoRecords.h>

#include <Eigen/Core>

#include <vector>

namespace zomra {

bool hasGCP(const gcps_t& gcps, const QString& label)
{
    if (label.isEmpty())
        return false;
    for (const auto& entry : gcps)
        if (entry.second.label == label)
            return true;
    return false;
}

bool hasGCP(const std::map<std::uint64_t, GcpOnImage>& marks, const Gcp& gcp)
{
    return marks.find(gcp.id) != marks.end();
}

bool hasGCPAndCopy(const std::map<std::uint64_t, GcpOnImage>& marks, const Gcp& gcp, GcpOnImage& mark)
{
    const auto it = marks.find(gcp.id);
    if (it == marks.end())
        return false;
    mark = it->second;
    return true;
}

bool gcpAtSameLocation(const gcps_t& gcps, const Gcp& gcp, const geo::CoordSystem& cs, std::uint64_t& id,
                       double tolXY, double tolZ)
{
    id = std::numeric_limits<std::uint64_t>::max();
    if (gcp.type == MANUAL_TIE_POINT)
        return false;
    for (const auto& entry : gcps) {
        if (entry.second.type == MANUAL_TIE_POINT)
            continue;
        if (geo::gcpsInSameLocation(entry.second, gcp, cs, tolXY, tolZ)) {
            id = entry.first;
            return true;
        }
    }
    return false;
}

// --- committer -----------------------------------------------------------------

IGCPCommitter::IGCPCommitter(Inputs& inputs) : m_inputs(inputs) {}

std::uint64_t IGCPCommitter::findImageInProject(const QString& path) const
{
    std::uint64_t index = npos;
    if (m_inputs.findByPath(path, index))
        return index;
    std::vector<std::uint64_t> found;
    if (m_inputs.findByFilename(path, found) || m_inputs.findByBasename(path, found))
        return found.front();
    return npos;
}

std::uint64_t IGCPCommitter::findGCPInProject(const QString& label) const
{
    const auto cached = m_labelIds.find(label);
    if (cached != m_labelIds.end())
        return cached->second;
    Gcp point;
    if (!m_inputs.gcp(label, point)) {
        const Gcp tiePoint(label, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), MANUAL_TIE_POINT, 0.02, 0.02, 0);
        m_inputs.addGCP(tiePoint, point);
    }
    m_labelIds.emplace(label, point.id);
    return point.id;
}

bool IGCPCommitter::addIGCPForImageAndControlPointNamed(const GcpOnImage& mark, const QString& imagePath,
                                                         const QString& label)
{
    const std::uint64_t image = findImageInProject(imagePath);
    if (image >= m_inputs.images.size())
        return false;
    const std::uint64_t id = findGCPInProject(label);
    if (id == npos)
        return false;
    GcpOnImage stored = mark;
    stored.gcpId = id;
    return m_inputs.addIGCP(image, stored);
}

// --- adapter -------------------------------------------------------------------

IGCPInputsLinearAdapter::IGCPInputsLinearAdapter(const Inputs& inputs) : m_inputs(inputs)
{
    settle();
}

void IGCPInputsLinearAdapter::settle()
{
    const auto& images = m_inputs.images;
    for (; m_image < images.size(); ++m_image) {
        const auto& marks = images[m_image].marks;
        if (!marks.empty()) {
            m_mark = marks.begin();
            m_markEnd = marks.end();
            return;
        }
    }
}

bool IGCPInputsLinearAdapter::endOfInputs() const
{
    return m_image >= m_inputs.images.size();
}

void IGCPInputsLinearAdapter::next()
{
    if (endOfInputs())
        return;
    if (++m_mark != m_markEnd)
        return;
    ++m_image;
    settle();
}

void IGCPInputsLinearAdapter::getIGCP(GcpOnImage& mark) const
{
    mark = endOfInputs() ? GcpOnImage() : m_mark->second;
}

QString IGCPInputsLinearAdapter::imageFullNameForIGCP(const GcpOnImage&) const
{
    return endOfInputs() ? QString() : m_inputs.images[m_image].path;
}

QString IGCPInputsLinearAdapter::gcpLabelForIGCP(const GcpOnImage& mark) const
{
    const auto cached = m_labels.find(mark.gcpId);
    if (cached != m_labels.end())
        return cached->second;
    Gcp point;
    const QString label = m_inputs.gcp(mark.gcpId, point) ? point.label : QString();
    m_labels.emplace(mark.gcpId, label);
    return label;
}

} // namespace zomra
