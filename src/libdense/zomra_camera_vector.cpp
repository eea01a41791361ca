#include "libdense/zomra_camera_vector.h"

#include <algorithm>

namespace zomra::dense {

namespace {

// The entries are plain 32-bit words updated in place with the compiler's
// atomic built-ins; a float is updated by compare-and-swap of its word,
// retried with the freshly read value until it succeeds.
void atomicAdd(std::int32_t& entry, std::int32_t x)
{
    __atomic_fetch_add(&entry, x, __ATOMIC_RELAXED);
}

void atomicAdd(float& entry, float x)
{
    float current;
    __atomic_load(&entry, &current, __ATOMIC_RELAXED);
    float next = current + x;
    while (!__atomic_compare_exchange(&entry, &current, &next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        next = current + x;
}

} // namespace

CameraVector::CameraVector(std::uint64_t n)
    : m_noCameras(n), m_cameras(n, 0), m_scores(n, 0.0f), m_links(n, 0), m_flag(1)
{
}

void CameraVector::reset()
{
    m_flag = 1;
    std::fill(m_cameras.begin(), m_cameras.end(), 0);
    std::fill(m_scores.begin(), m_scores.end(), 0.0f);
    std::fill(m_links.begin(), m_links.end(), 0);
}

std::int32_t CameraVector::getEdge(std::uint64_t i, std::uint64_t j) const
{
    return std::min(m_cameras[i], m_cameras[j]);
}

void CameraVector::addCamera(std::uint64_t i)
{
    atomicAdd(m_cameras[i], 1);
}

void CameraVector::removeCamera(std::uint64_t i)
{
    atomicAdd(m_cameras[i], -1);
}

void CameraVector::addLink(std::uint64_t i)
{
    atomicAdd(m_links[i], 1);
}

void CameraVector::removeLink(std::uint64_t i)
{
    atomicAdd(m_links[i], -1);
}

void CameraVector::addScore(std::uint64_t i, float x)
{
    atomicAdd(m_scores[i], x);
}

void CameraVector::removeScore(std::uint64_t i, float x)
{
    atomicAdd(m_scores[i], -x);
}

void CameraVector::merge(const CameraVector& other)
{
    for (std::uint64_t i = 0; i < m_noCameras; ++i)
        if (other.m_cameras[i] > 0)
            ++m_cameras[i];
}

void CameraVector::merge(const std::vector<CameraVector>& list)
{
    for (const CameraVector& v : list)
        merge(v);
}

bool CameraVector::equals(const CameraVector& other) const
{
    for (std::uint64_t i = 0; i < m_noCameras; ++i)
        if ((m_cameras[i] > 0) != (other.m_cameras[i] > 0))
            return false;
    return true;
}

bool CameraVector::contains(const CameraVector& other) const
{
    for (std::uint64_t i = 0; i < m_noCameras; ++i)
        if (other.m_cameras[i] > 0 && m_cameras[i] <= 0)
            return false;
    return true;
}

std::uint64_t CameraVector::getNoUniqueCameras() const
{
    return std::uint64_t(std::count_if(m_cameras.begin(), m_cameras.end(), [](std::int32_t c) { return c > 0; }));
}

std::uint64_t CameraVector::getNoOverlapCameras() const
{
    std::int64_t sum = 0;
    for (std::int32_t c : m_cameras)
        sum += c;
    return std::uint64_t(sum);
}

std::uint32_t CameraVector::hammingDistance(const CameraVector& other) const
{
    std::uint32_t d = 0;
    for (std::uint64_t i = 0; i < m_noCameras; ++i)
        d += (m_cameras[i] > 0) != (other.m_cameras[i] > 0) ? 1u : 0u;
    return d;
}

std::uint32_t CameraVector::coverDistance(const CameraVector& other) const
{
    std::uint32_t d = 0;
    for (std::uint64_t i = 0; i < m_noCameras; ++i)
        d += (m_cameras[i] <= 0 && other.m_cameras[i] > 0) ? 1u : 0u;
    return d;
}

} // namespace zomra::dense
