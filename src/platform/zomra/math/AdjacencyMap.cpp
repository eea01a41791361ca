#include <zomra/math/AdjacencyMap.h>

#include <stdexcept>

namespace zomra {

std::size_t AdjacencyMap::root(std::size_t node) const
{
    std::size_t r = node;
    for (auto it = m_parent.find(r); it->second != r; it = m_parent.find(r))
        r = it->second;
    // Path compression keeps later look-ups short.
    while (node != r) {
        auto it = m_parent.find(node);
        node = it->second;
        it->second = r;
    }
    return r;
}

void AdjacencyMap::connect(std::size_t a, std::size_t b)
{
    m_parent.emplace(a, a);
    m_parent.emplace(b, b);
    const std::size_t ra = root(a);
    const std::size_t rb = root(b);
    if (ra != rb) {
        // The smaller root survives, so every root is its set's minimum.
        if (ra < rb)
            m_parent[rb] = ra;
        else
            m_parent[ra] = rb;
    }
    m_dirty = true;
}

void AdjacencyMap::update() const
{
    if (!m_dirty)
        return;
    m_blocks.clear();
    // Nodes come in ascending order, so a root is met before the other
    // members of its set and blocks get numbered by their smallest node.
    std::map<std::size_t, std::size_t> blockOfRoot;
    for (const auto& entry : m_parent) {
        const std::size_t r = root(entry.first);
        auto found = blockOfRoot.find(r);
        if (found == blockOfRoot.end()) {
            found = blockOfRoot.emplace(r, m_blocks.size()).first;
            m_blocks.emplace_back();
        }
        m_blocks[found->second].insert(entry.first);
    }
    m_dirty = false;
}

std::size_t AdjacencyMap::blocks() const
{
    update();
    return m_blocks.size();
}

std::set<std::size_t> AdjacencyMap::getBlock(std::size_t i) const
{
    update();
    if (i >= m_blocks.size())
        throw std::out_of_range("AdjacencyMap::getBlock: no such block");
    return m_blocks[i];
}

} // namespace zomra
