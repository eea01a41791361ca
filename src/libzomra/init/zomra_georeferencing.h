#pragma once
// Georeferencing of step 1: moving the reconstruction onto the GCPs and
// geotags, and the track colours from the thumbnails.

#include <QStringList>

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Moves cameras, tracks and control points into the geographic frame;
// `type` 1 for the standard route, 2 for the relative pipeline. False, with
// the failure recorded, when it failed.
bool processGCPs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints, int type);

// Track colours: each track's red, green and blue bytes become the mean of
// the image pixels at its observations (rounded half up); its alpha byte is
// kept. A track that no image could sample becomes pure red. An image that
// cannot be used is logged and skipped; neither form throws for it. Every
// observation's camera must index `cameras`; `param` names the image files.
//
// From the 512-pixel thumbnails of the calibrated, enabled cameras (3-band
// 8-bit only), positions scaled by thumbnail size / model image size per
// axis. Tracks whose alpha byte is 0 are neither sampled nor recoloured.
// Always true (the caller goes on whatever an image did).
bool colorizeTracksWithThumbnails(const Param& param, const CameraImageVector& cameras, PointTrackVector& tracks);
// From the full-size colour image of every calibrated camera (1, 3 or 4
// bands of 8 bits; a grey value counts for all three channels). Every track
// is recoloured.
void colorizeTracks(const Param& param, const CameraImageVector& cameras, PointTrackVector& tracks);

// The file path of every camera image, in camera order.
QStringList imagePaths(const CameraImageVector& cameras);

} // namespace zomra
