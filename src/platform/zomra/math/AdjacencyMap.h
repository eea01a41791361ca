#pragma once
// Connected components of an undirected graph given edge by edge.

#include <zomra/PlatformExport.h>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

namespace zomra {

// Nodes are arbitrary non-negative numbers; a node exists once it appears in
// a connect() call. Components ("blocks") are numbered in the ascending order
// of their smallest node, so the numbering depends only on the graph, not on
// the order of the connect() calls.
//
// Not thread-safe (the blocks are computed on the first query after a change).
class ZOMRA_PLATFORM_EXPORT AdjacencyMap
{
public:
    // Joins a and b by an edge; connect(a, a) only registers a.
    void connect(std::size_t a, std::size_t b);

    // The number of connected components.
    std::size_t blocks() const;
    // The nodes of component i (0 <= i < blocks()); throws std::out_of_range
    // otherwise.
    std::set<std::size_t> getBlock(std::size_t i) const;

private:
    std::size_t root(std::size_t node) const;
    void update() const;

    // Union-find forest: node -> parent (a root is its own parent). Roots
    // are always the smallest node of their set.
    mutable std::map<std::size_t, std::size_t> m_parent;
    mutable std::vector<std::set<std::size_t>> m_blocks;
    mutable bool m_dirty = false;
};

} // namespace zomra
