#pragma once
// Covariance matrices of a calibration and their binary file
// (result_uncertainties_relative_*.zrb / result_uncertainties_absolute_*.zrb).
//
// File layout, little-endian, nothing padded:
//   int32 version (0)
//   internals:     u64 count, then per entry: i32 key, i32 n, n*n f64
//   externals:     u64 count, then per entry: u64 key, i32 n, n*n f64
//   rig relatives: u64 count, then per entry: u64 rig, u64 camera, i32 n, n*n f64
// Entries in ascending key order; matrices column by column (element (r, c)
// at position c * n + r). The internals key is only 4 bytes wide: it is
// written as its low 32 bits and read back sign-extended.
//
// Nothing here is shared between calls; the record must not change while it
// is written.

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <map>
#include <utility>

namespace zomra {

class BinReader;
class BinWriter;

namespace calibrationUncertainties {

// Covariances estimated by the bundle adjustment. Every matrix is square.
struct CovarianceData
{
    // Camera-model id -> covariance of that model's internal parameters.
    std::map<std::size_t, Eigen::MatrixXd> internals;
    // Camera index (position in the camera set) -> covariance of its pose,
    // at least 6 x 6: rows/columns 0-2 the rotation (Euler angles, rad), 3-5
    // the position; a 9 x 9 matrix adds three displacement parameters 6-8.
    std::map<std::size_t, Eigen::MatrixXd> externals;
    // (rig index, camera index within the rig) -> covariance of the relative
    // pose, at least 3 x 3: 0-2 the relative rotation; a 6 x 6 matrix adds
    // the relative translation 3-5.
    std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd> rigRelatives;
};

// Writes `data` to `path`; the file appears complete or not at all.
// Every matrix is checked before anything is written: a non-square one
// throws std::runtime_error "[<source>:<line>] Covariance matrix must be
// square", and no file is created (an existing file at `path` stays as it
// was). False, with an info line "Failed to open file <path> in write-mode",
// when the file cannot be created; false with an error line when writing
// or completing it fails.
bool writeCovarianceData(const CovarianceData& data, const QString& path);

namespace implIO {

// Write one block at the writer's position. Each checks the whole block
// before writing a byte and throws like writeCovarianceData on a non-square
// matrix; stream failures throw as BinWriter does.
void writeInternals(const std::map<std::size_t, Eigen::MatrixXd>& map, BinWriter& writer);
void writeExternals(const std::map<std::size_t, Eigen::MatrixXd>& map, BinWriter& writer);
void writeRigRelatives(const std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd>& map,
                       BinWriter& writer);

// Reads the version and the three blocks at the reader's position into
// `data`. False, with nothing more read and `data` unchanged, when the
// version is not 0. Entries are added to what `data` holds already; a key
// that is present keeps its matrix (so within a file the first entry of a
// key wins).
// Throws std::runtime_error "file too small" when a count, size or value
// lies beyond the end of the file (counts are checked against the bytes
// left before anything is allocated), and std::runtime_error "invalid
// covariance matrix size <n>" for a negative size. Entries read before the
// failure stay in `data`.
bool readCovarianceData(CovarianceData& data, BinReader& reader);

// Read one block each, with the failures of readCovarianceData.
void readInternals(std::map<std::size_t, Eigen::MatrixXd>& map, BinReader& reader);
void readExternals(std::map<std::size_t, Eigen::MatrixXd>& map, BinReader& reader);
void readRigRelatives(std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd>& map, BinReader& reader);

} // namespace implIO

} // namespace calibrationUncertainties

} // namespace zomra
