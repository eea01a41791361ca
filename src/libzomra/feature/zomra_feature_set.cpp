#include "libzomra/feature/zomra_feature_set.h"

namespace zomra {

struct FeatureSet::Pimpl {
    QStringList paths;
    Points2 points2;
    Points3Hom points3Hom;
};

FeatureSet::FeatureSet() : m_pimpl(std::make_unique<Pimpl>()) {}

FeatureSet::FeatureSet(const FeatureSet& other) : m_pimpl(std::make_unique<Pimpl>(*other.m_pimpl)) {}

FeatureSet::FeatureSet(FeatureSet&& other) noexcept = default;

FeatureSet::~FeatureSet() = default;

QStringList& FeatureSet::paths()
{
    return m_pimpl->paths;
}

const QStringList& FeatureSet::paths() const
{
    return m_pimpl->paths;
}

FeatureSet::Points2& FeatureSet::points2()
{
    return m_pimpl->points2;
}

const FeatureSet::Points2& FeatureSet::points2() const
{
    return m_pimpl->points2;
}

FeatureSet::Points3Hom& FeatureSet::points3Hom()
{
    return m_pimpl->points3Hom;
}

const FeatureSet::Points3Hom& FeatureSet::points3Hom() const
{
    return m_pimpl->points3Hom;
}

std::uint64_t FeatureSet::size() const
{
    return std::uint64_t(m_pimpl->paths.size());
}

std::uint64_t FeatureSet::size(std::uint64_t i) const
{
    return i < m_pimpl->points2.size() ? m_pimpl->points2[i].size() : 0;
}

} // namespace zomra
