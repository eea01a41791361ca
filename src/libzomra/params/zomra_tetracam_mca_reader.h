#pragma once
// Reader of the camera configuration file (.mca) of Tetracam multi-camera
// arrays: the spectral band (centre wavelength and width, nm) of every
// camera of the array, in camera order, so that absent cameras can be told
// apart and the cameras of a rig model can be given their bands.
//
// The file is a text file; every non-empty line describes one camera and is
// split at commas (empty parts dropped). Only the fifth part is used: "ILS"
// (or "ILS-..." ) for the incident light sensor, else "<centre>-<width>".
// Any other line makes the whole file invalid. After reading, the lists are
// normalised to between 6 and 12 wavelengths (see read()).
//
// The file is outside input: a malformed file makes read() return false and
// leaves the reader empty; nothing here throws. A plain value, one thread at
// a time.

#include <cstdint>
#include <vector>

class QFile;
class QString;

namespace zomra {

class RigModel;

class TetracamMCAReader
{
public:
    // Files larger than this are refused: a configuration of up to twelve
    // cameras takes a few hundred bytes.
    static constexpr std::int64_t kMaxFileSize = 1 << 20;

    TetracamMCAReader() = default;

    // Clears the reader and reads the file. False, reader empty, for an empty
    // path, a file that cannot be opened, a file above kMaxFileSize or an
    // invalid file. A valid file without camera lines gives true with camera
    // count 0.
    bool read(const QString& path);

    // Parses an open file (see the file comment) and normalises the lists:
    // at most 12 wavelengths are kept; fewer than 6 are padded with zero
    // wavelengths up to 6; with at most 6 cameras, entries beyond the sixth
    // that are all zero wavelengths are dropped; bandwidths beyond the
    // wavelengths are dropped. True when the wavelength list is not empty
    // afterwards. On an invalid line the lists are left as read so far and
    // false is returned (read() then clears them).
    bool parseMCA(QFile& file);

    void clear();

    // `index` names a camera of the file whose wavelength is not a zero
    // wavelength.
    bool cameraAvailable(std::uint64_t index) const;

    // Gives the cameras of the rig model the bands of the file, position i
    // taking wavelength i: a zero wavelength disables the camera; any other
    // enables it with bands band::makeBands(name, centre, width, 2), the name
    // being that of the first band of the model (searched position by
    // position) at that wavelength. When the real bands change and the
    // model's source is not CameraSourceProjectFile, the source becomes it.
    // Positions beyond the file's cameras stay unchanged. False, model
    // unchanged, without cameras, when the model has fewer positions than
    // the file has wavelengths, or when the first wavelength is a zero
    // wavelength.
    bool updateTetracamMCACameras(RigModel& model) const;

    // One per camera line (after normalisation), nm; 0 for the incident light
    // sensor and for padding.
    const std::vector<double>& wavelengths() const { return m_wavelengths; }
    const std::vector<double>& bandwidths() const { return m_bandwidths; }
    // Wavelengths that are not zero wavelengths.
    std::uint64_t cameraCount() const { return m_cameraCount; }

private:
    void normalise();

    std::vector<double> m_wavelengths;
    std::vector<double> m_bandwidths;
    std::uint64_t m_cameraCount = 0;
};

} // namespace zomra
