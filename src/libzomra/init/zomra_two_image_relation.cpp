#include "libzomra/init/zomra_two_image_relation.h"

namespace zomra {

std::vector<Eigen::Vector3d> TwoImageRelationHomography::normalsFrom() const
{
    std::vector<Eigen::Vector3d> out;
    for (const Solution& s : solutions)
        out.emplace_back(s[15], s[16], s[17]);
    return out;
}

std::vector<Eigen::Vector3d> TwoImageRelationHomography::normalsTo() const
{
    std::vector<Eigen::Vector3d> out;
    for (const Solution& s : solutions) {
        Eigen::Matrix3d R;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                R(r, c) = s[static_cast<std::size_t>(3 + 3 * c + r)];
        out.push_back(R * Eigen::Vector3d(s[15], s[16], s[17]));
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, ErrorEstimatorType type)
{
    return os << static_cast<std::int32_t>(type);
}

TwoImageRelationMatrix::TwoImageRelationMatrix(const TwoImageRelationMatrix& o)
{
    std::lock_guard<std::mutex> lock(o.m_mutex);
    relations = o.relations;
    pairIndices = o.pairIndices;
    paths = o.paths;
}

TwoImageRelationMatrix& TwoImageRelationMatrix::operator=(const TwoImageRelationMatrix& o)
{
    if (this == &o)
        return *this;
    std::scoped_lock lock(m_mutex, o.m_mutex);
    relations = o.relations;
    pairIndices = o.pairIndices;
    paths = o.paths;
    return *this;
}

void TwoImageRelationMatrix::setPairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                      const QStringList& imagePaths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    relations.assign(pairs.size(), nullptr);
    pairIndices.clear();
    for (std::size_t k = 0; k < pairs.size(); ++k)
        pairIndices.emplace(pairs[k], static_cast<std::int32_t>(k)); // the first of repeated pairs
    paths = imagePaths;
}

std::int64_t TwoImageRelationMatrix::pairIndex(std::uint32_t i, std::uint32_t j) const
{
    auto it = pairIndices.find({i, j});
    if (it == pairIndices.end())
        it = pairIndices.find({j, i});
    return it == pairIndices.end() ? -1 : it->second;
}

TwoImageRelationRef TwoImageRelationMatrix::ref(std::int64_t index, std::uint32_t i, std::uint32_t) const
{
    TwoImageRelationRef r;
    if (index < 0 || static_cast<std::uint64_t>(index) >= relations.size())
        return r;
    r.relation = relations[static_cast<std::size_t>(index)];
    if (r.relation)
        r.reversed = r.relation->firstImage != i;
    return r;
}

std::vector<std::uint64_t> TwoImageRelationMatrix::relationsNotOfType(TwoImageRelationType type) const
{
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < relations.size(); ++k)
        if (relations[k] && relations[k]->type() != type)
            out.push_back(k);
    return out;
}

void TwoImageRelationMatrix::setRelation(std::uint64_t index, std::shared_ptr<TwoImageRelationBase> relation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= relations.size())
        relations.resize(index + 1);
    relations[index] = std::move(relation);
}

void TwoImageRelationMatrix::addPair(std::uint64_t index, std::pair<std::uint32_t, std::uint32_t> pair)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= relations.size())
        relations.resize(index + 1);
    pairIndices[pair] = static_cast<std::int32_t>(index);
}

std::uint64_t TwoImageRelationMatrix::addRelationU(std::shared_ptr<TwoImageRelationBase> relation, bool replace)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return addRelationLocked(std::move(relation), replace);
}

std::uint64_t TwoImageRelationMatrix::addRelationLocked(std::shared_ptr<TwoImageRelationBase> relation, bool replace)
{
    const auto i = static_cast<std::uint32_t>(relation->firstImage);
    const auto j = static_cast<std::uint32_t>(relation->secondImage);
    const std::int64_t existing = pairIndex(i, j);
    if (existing >= 0) {
        const auto k = static_cast<std::size_t>(existing);
        if (k >= relations.size())
            relations.resize(k + 1);
        if (replace || !relations[k])
            relations[k] = std::move(relation);
        return k;
    }
    relations.push_back(std::move(relation));
    const std::uint64_t k = relations.size() - 1;
    pairIndices[{i, j}] = static_cast<std::int32_t>(k);
    return k;
}

} // namespace zomra
