#pragma once
// The resolution setting of a raster output (orthomosaic, DSM, grid DSM,
// contour computation, index maps).

namespace zomra {

// One double in centimetres per pixel. A negative value -k means k times a
// reference resolution (for the outputs of step 3: the project's mean ground
// sampling distance), so -1 is "one ground sampling distance".
// A plain value type; no operation fails or throws.
class OrthoResolution {
public:
    // Holds cm unchanged (0 included; only setCm maps 0 to -1).
    explicit OrthoResolution(double cm = -1.0) : m_value(cm) {}

    // The stored double as it is written to files.
    double value() const { return m_value; }

    // Stores cm, except that 0 becomes -1 (one reference resolution).
    void setCm(double cm);

    // The resolution in centimetres per pixel: the stored value when it is not
    // negative, otherwise minus the stored value times reference.value().
    double cm(const OrthoResolution& reference) const;

private:
    double m_value;
};

} // namespace zomra
