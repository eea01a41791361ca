#pragma once
// A candidate camera cluster of one image block: per camera of the block a
// membership count, an accumulated pair score and a link count, plus one
// flag for the whole vector. The merge of a list of clusters is a coverage
// vector whose counts say how many clusters hold each camera.
//
// A camera is held when its count is above 0. Operations on two vectors
// walk the positions of the vector they are called on; both must have the
// same number of cameras. Index arguments are not range-checked.
//
// addCamera/removeCamera, addLink/removeLink and addScore/removeScore are
// atomic and may run concurrently on one vector; everything else (the set
// operations, copies, whole-vector operations) must not run while another
// thread changes the vector.

#include <cstdint>
#include <vector>

namespace zomra::dense {

class CameraVector
{
public:
    // n cameras, all counts, scores and links 0; flag 1.
    explicit CameraVector(std::uint64_t n = 0);

    std::uint64_t getNoCameras() const { return m_noCameras; }
    void setFlag(std::uint8_t flag) { m_flag = flag; }
    std::uint8_t getFlag() const { return m_flag; }
    // Flag 1, every count, score and link 0.
    void reset();

    std::int32_t getCamera(std::uint64_t i) const { return m_cameras[i]; }
    // Non-zero exactly when both cameras are held.
    std::int32_t getEdge(std::uint64_t i, std::uint64_t j) const;
    float getScore(std::uint64_t i) const { return m_scores[i]; }
    std::int32_t getNoLinks(std::uint64_t i) const { return m_links[i]; }

    void addCamera(std::uint64_t i);
    void removeCamera(std::uint64_t i);
    void addLink(std::uint64_t i);
    void removeLink(std::uint64_t i);
    void addScore(std::uint64_t i, float x);
    void removeScore(std::uint64_t i, float x);

    void setCamera(std::uint64_t i, std::int32_t value) { m_cameras[i] = value; }
    void setNoLinks(std::uint64_t i, std::int32_t value) { m_links[i] = value; }
    void setScore(std::uint64_t i, float value) { m_scores[i] = value; }

    // Adds 1 to the count of every camera other holds.
    void merge(const CameraVector& other);
    void merge(const std::vector<CameraVector>& list);
    // Both hold the same cameras (counts, scores, links and flags aside).
    bool equals(const CameraVector& other) const;
    // This vector holds every camera other holds.
    bool contains(const CameraVector& other) const;
    // Cameras held.
    std::uint64_t getNoUniqueCameras() const;
    // Sum of all counts.
    std::uint64_t getNoOverlapCameras() const;
    // Cameras held by exactly one of the two.
    std::uint32_t hammingDistance(const CameraVector& other) const;
    // Cameras other holds and this vector does not.
    std::uint32_t coverDistance(const CameraVector& other) const;

private:
    std::uint64_t m_noCameras;
    std::vector<std::int32_t> m_cameras;
    std::vector<float> m_scores;
    std::vector<std::int32_t> m_links;
    std::uint8_t m_flag = 1;
};

} // namespace zomra::dense
