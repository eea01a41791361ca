#pragma once
// The seeds of the densification: step 1's tie points, each reduced to a
// single-precision position and the dense cameras that observe it.
//
// Camera indices (and per-track counts) are stored only as wide as the
// number of dense cameras needs: 8-bit for at most 255 cameras, 16-bit for
// at most 65535, 32-bit for at most 4294967295; more cameras are refused.
// A holder owns any width through the base class; readers pick the width by
// the same rule (withCameraIndexType) and read the derived class directly.
//
// Filled once, then only read (from any number of threads).

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zomra {
struct PointTrackVector;
}

namespace zomra::dense {

class DenseProcParams;

template <class T>
class DenseTrackVectorT;

class DenseTrackVector
{
public:
    DenseTrackVector() = default;
    virtual ~DenseTrackVector();

    std::uint64_t getNoPoints() const { return m_points.size(); }
    std::uint64_t getNoIndices() const { return m_noIndices; }
    // i < getNoPoints().
    const Eigen::Vector3f& getPoint(unsigned long i) const { return m_points[i]; }

    // Both apply to a DenseTrackVectorT<T> only; another width throws
    // std::bad_cast.
    template <class T>
    void reserve(std::uint64_t noTracks, std::uint64_t noIndices);
    // Appends a track: its position and its cameras, in observation order.
    template <class T>
    void addTrack(const Eigen::Vector3f& point, const std::vector<T>& indices);

protected:
    std::uint64_t m_noIndices = 0;
    std::vector<Eigen::Vector3f> m_points;
};

template <class T>
class DenseTrackVectorT : public DenseTrackVector
{
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                      std::is_same_v<T, unsigned int>,
                  "camera indices are 8, 16 or 32 bits wide");

public:
    // Per track: its camera count and the position of its first camera in
    // `indices`.
    using Header = std::pair<T, std::uint32_t>;

    std::vector<Header> headers;
    std::vector<T> indices;

    // The cameras of track i: indices[first, first + count).
    const T* cameras(std::uint64_t i) const { return indices.data() + headers[i].second; }
    std::uint64_t noCameras(std::uint64_t i) const { return headers[i].first; }
};

template <class T>
void DenseTrackVector::reserve(std::uint64_t noTracks, std::uint64_t noIndices)
{
    auto& self = dynamic_cast<DenseTrackVectorT<T>&>(*this);
    m_points.reserve(noTracks);
    self.headers.reserve(noTracks);
    self.indices.reserve(noIndices);
}

template <class T>
void DenseTrackVector::addTrack(const Eigen::Vector3f& point, const std::vector<T>& indices)
{
    auto& self = dynamic_cast<DenseTrackVectorT<T>&>(*this);
    m_points.push_back(point);
    m_noIndices += indices.size();
    self.headers.emplace_back(T(indices.size()), std::uint32_t(self.indices.size()));
    self.indices.insert(self.indices.end(), indices.begin(), indices.end());
}

// Bytes per camera index for that many dense cameras: 1, 2 or 4; 0 when
// there are more than 4294967295.
int cameraIndexBytes(std::uint64_t noCameras);

// Calls f(T()) with the camera-index type for that many dense cameras and
// returns true; false, without calling f, when there are too many.
template <class F>
bool withCameraIndexType(std::uint64_t noCameras, F&& f)
{
    switch (cameraIndexBytes(noCameras)) {
    case 1: f((unsigned char)0); return true;
    case 2: f((unsigned short)0); return true;
    case 4: f((unsigned int)0); return true;
    default: return false;
    }
}

// An empty track vector of the width for that many dense cameras; null when
// there are too many.
std::shared_ptr<DenseTrackVector> makeDenseTrackVector(std::uint64_t noCameras);

// The dense tracks of step 1's tracks: tracks with fewer observations than
// pclMinNoMatches, and tracks whose position the area test refuses, are
// left out. Observations of a camera outside [0, noCameras) are dropped.
// Null (error logged) for too many cameras or more observations than the
// 32-bit index positions address.
std::shared_ptr<DenseTrackVector> createDenseTracks(const DenseProcParams& params, const PointTrackVector& tracks,
                                                    std::uint64_t noCameras);

} // namespace zomra::dense
