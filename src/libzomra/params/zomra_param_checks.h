#pragma once
// The checks that bring a parameter set up to date after it was loaded,
// created or saved under a new name. The entry points are members of
// zomra::Param (declared in Param.h, defined in ParamChecks.cpp):
//
// readProcConv(converter)
//   Reads the step-1 coordinate-systems file (coordSystemsPath) into
//   converter and replaces its GCP system with the project's current one.
//   Logs "Coordinate systems loaded" (info) on success and "Failed to read
//   coordinates converter!" (error) on failure; returns the read result.
//
// validateInputs()
//   In this order: drops GCP marks outside their images; when every step-1
//   result exists and the step-1 converter reads and has the same output
//   system as the project, fixes the output system on it; repairs geotags;
//   recomputes the GCP geotags, the output system and the polylines;
//   updateCameraPathObjects(); adds a missing clipping box. Then an image
//   group with an invalid name logs "Invalid group name [<name>]! It must not
//   start with [0,9], '.', '(' or ')'!" (error) and gives false. Otherwise
//   the set is marked validated, validatePointGroups() runs and the answer is
//   true.
//
// validatePointGroups()
//   See canonicalPointGroups below.
//
// updateCameraPathObjects()
//   Camera paths of projects written before kCameraPathOutputVersion hold
//   their waypoints in the processing frame. While the set has not been
//   validated yet, such waypoints are moved to output coordinates (proc2out
//   of the inputs); every camera path is stored back as a fresh clone in any
//   case. A validated set is never converted again, so the conversion runs at
//   most once per loaded project.
//
// None of these throw for content; they run on the caller's thread and take
// no lock (see Param).

#include <zomra/model/ObjectContainer.h>

#include <QString>

namespace zomra {

class ProcCoordConverter;

// Projects whose version is smaller than this (dotted compare) store camera
// path waypoints in the processing frame.
inline const char* const kCameraPathOutputVersion = "1.2.63";

// Whether a project of that version stores camera paths in the processing
// frame.
bool cameraPathsInProcessingFrame(const QString& projectVersion);

// Replaces every CameraPath of objects, keeping its id and place, by a clone
// whose waypoint positions went through converter.proc2out when toOutput is
// true (unchanged otherwise).
void refreshCameraPaths(ObjectContainer& objects, const ProcCoordConverter& converter, bool toOutput);

// Makes the point groups canonical: the groups with ids 0 and 1 are named
// "Unclassified" and "Deleted" and unlocked (created when missing); of
// several groups with one id only the first in container order stays. The
// point groups are then re-added after the other objects, in ascending group
// id (they get new object ids); other objects are not touched.
void canonicalPointGroups(ObjectContainer& objects);

} // namespace zomra
