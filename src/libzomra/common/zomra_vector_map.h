#pragma once
// A flat multimap: (key, value) pairs in one vector, sorted by key only.
// Several entries may share a key (a group); values are never compared, so
// the order inside a group after sort() is not defined. key_const_iterator
// walks from group to group.

#include <algorithm>
#include <utility>
#include <vector>

namespace zomra {

template <class Key, class Value>
class VectorMap : public std::vector<std::pair<Key, Value>>
{
public:
    using entry_type = std::pair<Key, Value>;
    using base = std::vector<entry_type>;
    using typename base::const_iterator;

    static bool compare(const entry_type& a, const entry_type& b) { return a.first < b.first; }

    void add(const Key& k, const Value& v) { this->emplace_back(k, v); }
    // Orders the entries by key (not stable).
    void sort() { std::sort(this->begin(), this->end(), &VectorMap::compare); }

    // Iterates over the first entries of the groups.
    class key_const_iterator
    {
    public:
        key_const_iterator(const_iterator it, const_iterator end) : m_it(it), m_end(end) {}
        // Moves to the first entry whose key differs, or to the end.
        key_const_iterator& operator++()
        {
            const Key& k = m_it->first;
            while (m_it != m_end && !(k < m_it->first) && !(m_it->first < k))
                ++m_it;
            return *this;
        }
        const entry_type& operator*() const { return *m_it; }
        const entry_type* operator->() const { return &*m_it; }
        bool operator==(const key_const_iterator& o) const { return m_it == o.m_it; }
        bool operator!=(const key_const_iterator& o) const { return m_it != o.m_it; }
        // The first entry of the group and the end of the group.
        const_iterator begin() const { return m_it; }
        const_iterator groupEnd() const
        {
            key_const_iterator next = *this;
            ++next;
            return next.m_it;
        }

    private:
        const_iterator m_it, m_end;
    };

    key_const_iterator key_begin() const { return key_const_iterator(this->cbegin(), this->cend()); }
    key_const_iterator key_end() const { return key_const_iterator(this->cend(), this->cend()); }
};

} // namespace zomra
