#pragma once
// Building camera models from project camera records, and back; the binary
// record of a model.

#include <zomra/PlatformExport.h>

#include <zomra/camera/AbstractCamera.h>
#include <zomra/model/CameraData.h>

#include <memory>

namespace zomra {

class BinReader;
class BinWriter;

class ZOMRA_PLATFORM_EXPORT CameraFactory
{
public:
    // The model a camera record describes, with the record's id as camera
    // index, its name, full name and unique name, and its pixel pitch:
    // - perspective: PerspectiveCamera0 without distortion coefficients
    //   (distortionCount 0), else PerspectiveCamera5 (focal length in pixels,
    //   principal point, R1-R3, T1, T2);
    // - fisheye: FisheyeCamera3 / FisheyeCamera4 for degree 3 / 4, else
    //   FisheyeCameraPolynomial; coefficients p0, p2.., the affine map c, d,
    //   e, f and the principal point as stored; p0 fixed to 0 when the
    //   record says so;
    // - spherical: SphericalCamera of the image size.
    // Null for an empty record (no name, no size). Throws std::domain_error
    // for a record whose values make no model: image size 0, values not
    // finite, a focal length that is not positive, a singular affine map, an
    // unsupported degree or an unknown type.
    static std::shared_ptr<AbstractCamera> createCamera(const CameraData& data);

    // The camera record of a model: id, name, image size, pixel pitch,
    // principal point, type and the model's values, millimetre values
    // derived from the pitch when it is known.
    static CameraData fromAbstractCamera(const std::shared_ptr<const AbstractCamera>& model);

    // A model from its type name, image size and parameter vector (the
    // layout of the model's parameters()). Throws std::domain_error for an
    // unknown type name or a parameter vector of the wrong length.
    static std::shared_ptr<AbstractCamera> fromParameters(const QString& typeName, std::uint32_t width,
                                                          std::uint32_t height, const std::vector<double>& params);
};

namespace io {
// Binary record of a model: type name, width, height (u32), camera index
// (u64), name, full name, unique name, pixel pitch, p0-fixed flag (u8),
// u32 count + parameters, u32 count + inverse distortion values.
ZOMRA_PLATFORM_EXPORT void writeCameraModel(BinWriter& w, const AbstractCamera& model);
// Throws "file too small" for a short record and std::runtime_error for a
// record that names no known model or holds values no model accepts.
ZOMRA_PLATFORM_EXPORT std::shared_ptr<AbstractCamera> readCameraModel(BinReader& r);
} // namespace io

} // namespace zomra
