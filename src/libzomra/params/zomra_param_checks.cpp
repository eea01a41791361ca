#include "libzomra/params/zomra_param_checks.h"

#include "libzomra/params/zomra_param_p.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/log/Log.h>
#include <zomra/model/CameraPath.h>
#include <zomra/model/UserObject.h>
#include <zomra/text/Text.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace zomra {

bool cameraPathsInProcessingFrame(const QString& projectVersion)
{
    return text::versionSmallerThan(projectVersion, QString::fromLatin1(kCameraPathOutputVersion));
}

void refreshCameraPaths(ObjectContainer& objects, const ProcCoordConverter& converter, bool toOutput)
{
    for (const auto& entry : objects.findAll<CameraPath>()) {
        std::shared_ptr<CameraPath> path = entry.second->clone();
        if (toOutput) {
            for (std::size_t i = 0; i < path->cameraWaypointCount(); ++i) {
                Eigen::Vector3d& position = path->getCameraWaypoint(i).position;
                converter.proc2out(position, position);
            }
        }
        objects.update(entry.first, path);
    }
}

void canonicalPointGroups(ObjectContainer& objects)
{
    struct DefaultGroup {
        std::uint16_t id;
        const char* name;
        bool found;
    };
    std::array<DefaultGroup, 2> defaults{{
        {PointGroup::UNCLASSIFIED_GROUP_ID, "Unclassified", false},
        {PointGroup::DELETED_GROUP_ID, "Deleted", false},
    }};

    const auto groups = objects.findAll<PointGroup>();
    std::map<std::uint16_t, std::shared_ptr<PointGroup>> byGroupId;
    for (const auto& entry : groups) {
        std::shared_ptr<PointGroup> group = entry.second->clone();
        for (DefaultGroup& d : defaults) {
            if (group->groupId() == d.id) {
                group->setName(QString::fromLatin1(d.name));
                group->setLocked(false);
                d.found = true;
            }
        }
        // The first group of an id wins; later duplicates are dropped.
        byGroupId.emplace(group->groupId(), std::move(group));
    }
    for (const DefaultGroup& d : defaults) {
        if (d.found)
            continue;
        auto group = std::make_shared<PointGroup>(QString::fromLatin1(d.name));
        group->setGroupId(d.id);
        byGroupId.emplace(d.id, std::move(group));
    }

    for (const auto& entry : groups)
        objects.remove(entry.first);
    for (const auto& entry : byGroupId)
        objects.add(entry.second);
}

bool Param::readProcConv(ProcCoordConverter& converter) const
{
    const bool ok = converter.read(coordSystemsPath(*this));
    if (ok) {
        converter.gcpCS = m_d->inputs.gcpCS;
        log_info() << "Coordinate systems loaded";
    } else {
        log_error() << "Failed to read coordinates converter!";
    }
    return ok;
}

bool Param::validateInputs()
{
    Inputs& inputs = m_d->inputs;
    inputs.validateIGCPs();

    if (hasAllFirstStepResults(*this)) {
        ProcCoordConverter converter;
        if (readProcConv(converter) && inputs.outCS.equalDefs(converter.outCS.def()))
            inputs.fixOutCS(converter);
    }

    inputs.fixGeotags(false);
    inputs.updateGcpsGeotags();
    inputs.recalcOutCS();
    inputs.updateLinestripObjects();
    updateCameraPathObjects();
    inputs.updateClippingBox();

    QString invalidGroup;
    if (inputs.hasInvalidGroupName(invalidGroup)) {
        log_error() << "Invalid group name [" << invalidGroup
                    << "]! It must not start with [0,9], '.', '(' or ')'!";
        return false;
    }

    m_d->project.inputsValidated = true;
    validatePointGroups();
    return true;
}

void Param::validatePointGroups()
{
    canonicalPointGroups(m_d->inputs.objects);
}

void Param::updateCameraPathObjects()
{
    const bool convert = cameraPathsInProcessingFrame(m_d->project.projectVersion) && !m_d->project.inputsValidated;
    refreshCameraPaths(m_d->inputs.objects, m_d->inputs, convert);
}

} // namespace zomra
