#pragma once
// The user objects of a project under their object ids.
//
// Ids start at 1 and are never reused while the container lives (clear()
// and remove() do not reset the counter); 0 is never an id. Iteration is in
// insertion order, and update() keeps an object's place. A copy has the same
// ids, order and (shared, constant) objects, and continues the same counter.
// Objects are held as pointers to const: change one by storing a modified
// clone with update(). Not thread-safe: callers sharing a container lock.

#include <zomra/PlatformExport.h>

#include <zomra/model/UserObjectBase.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT ObjectContainer {
public:
    using Id = std::uint64_t;
    using Entry = std::pair<Id, UserObjectCRef>;
    using Entries = std::vector<Entry>;
    using const_iterator = Entries::const_iterator;

    // Appends the object under a new id and returns it. A null object is not
    // stored and gives 0.
    Id add(const UserObjectCRef& object);
    // Replaces the object stored under id, keeping its place. False, and
    // nothing changed, for an unknown id or a null object.
    bool update(Id id, const UserObjectCRef& object);
    // False when id is unknown.
    bool remove(Id id);
    bool has(Id id) const;
    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }

    // The object under id, or null.
    UserObjectCRef findObject(Id id) const;

    // The object under id as kind T; empty for an unknown id or another kind.
    template <class T>
    std::shared_ptr<const T> find(Id id) const
    {
        return std::dynamic_pointer_cast<const T>(findObject(id));
    }

    // The first object of kind T in insertion order, or empty.
    template <class T>
    std::shared_ptr<const T> find() const
    {
        for (const Entry& e : m_entries)
            if (auto p = std::dynamic_pointer_cast<const T>(e.second))
                return p;
        return {};
    }

    // Every object of kind T with its id, in insertion order.
    template <class T>
    std::vector<std::pair<Id, std::shared_ptr<const T>>> findAll() const
    {
        std::vector<std::pair<Id, std::shared_ptr<const T>>> out;
        for (const Entry& e : m_entries)
            if (auto p = std::dynamic_pointer_cast<const T>(e.second))
                out.emplace_back(e.first, std::move(p));
        return out;
    }

    // Every (id, object) pair in insertion order.
    const Entries& byInsertionOrder() const { return m_entries; }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    // Entries are appended with increasing ids and never reordered, so the
    // list stays sorted by id and lookups can bisect.
    const_iterator locate(Id id) const;

    Entries m_entries;
    Id m_nextId = 1;
};

} // namespace zomra
