#pragma once
// The camera-tracks file (".zrdrec") of one calibrated block of step 1: a
// 25-byte block header, then the camera set body, the tracks body and the
// control-point body, each in its own versioned format.
//
// Header (little-endian, no gaps, no version of its own):
//   u32 nrCameras, u32 nrCamerasWithGeo, u32 nrGcps3D, u32 nrMtps (each the
//   low 32 bits of the count), u64 nrTracks, u8 georeferenced.
// All cameras of the project stay in the body in project order; those not
// in the block are stored uncalibrated. Tracks and control points keep the
// project's camera indices.
//
// The read and write operations are static members of InitialProcessingCore
// (zomra_initial_processing_core.h), also reached through InitialProcessing.

#include <cstdint>

namespace zomra {

class BinReader;
class BinWriter;

struct cluster_info_t
{
    std::uint64_t nrCameras = 0;        // calibrated cameras of the block
    std::uint64_t nrCamerasWithGeo = 0; // of those, geotagged with inlier probability above 0.1
    std::uint64_t nrGcps3D = 0;         // 3D GCPs seen by 2+ calibrated, enabled cameras
    std::uint64_t nrMtps = 0;           // control points of any type seen so
    std::uint64_t nrTracks = 0;
    bool georeferenced = false;         // moved into the geographic frame

    static constexpr int kBytes = 25;

    void writeBin(BinWriter& w) const;
    // Throws std::runtime_error("file too small") when a field runs past the
    // end of the data.
    void readBin(BinReader& r);
};

} // namespace zomra
