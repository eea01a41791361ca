#pragma once
// Collecting facts over a project's camera models, and bringing the camera
// models and rigs of one set of inputs into another (merging projects).
//
// Plain functions over values; no lock, no state.

#include "libzomra/params/zomra_rig.h"

#include <zomra/model/CameraData.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

namespace cameras_ext {

// The unique name (CamerasData::cameraUniqueName) of every camera model, in
// ascending camera id; empty names included.
QStringList collectCameraNames(const CamerasData& cameras);

// Unique name -> (sensor width, sensor height) in millimetres of every camera
// model whose unique name is not empty. Of two models with one name the one
// with the larger camera id wins.
QMap<QString, std::pair<double, double>> collectSensorSizes(const CamerasData& cameras);

} // namespace cameras_ext

// Adds the camera models of `source` to `destination` and the rigs of
// `sourceRigs` to `destinationRigs`; returns source camera id -> destination
// camera id for every source model.
//
// With a non-empty suffix every source model is added under a new id, and
// every source rig is appended with the suffix appended to its name. With an
// empty suffix a source model is mapped onto a destination model of the same
// name that is exchangeable with it (CameraData::exchangeable; the one with
// the source's id preferred, else the first found), and added only when there
// is none; a source rig is appended only when no destination rig has the
// same reference camera id and the same secondary cameras (attributes and
// relatives, in order).
//
// The rigs added refer to destination ids. A rig camera whose id is not a
// source camera id (kNoCameraId included) gets kNoCameraId and has no entry
// in the map.
//
// Throws std::out_of_range when the destination's name lookup gives an id it
// does not hold (a damaged collection); what was added until then stays.
std::map<std::uint64_t, std::uint64_t> mergeCameras(const CamerasData& source, CamerasData& destination,
                                                    const std::vector<Rig>& sourceRigs,
                                                    std::vector<Rig>& destinationRigs, const QString& suffix);

} // namespace zomra
