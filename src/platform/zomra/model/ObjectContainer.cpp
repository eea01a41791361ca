#include <zomra/model/ObjectContainer.h>

#include <algorithm>

namespace zomra {

ObjectContainer::const_iterator ObjectContainer::locate(Id id) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                     [](const Entry& e, Id key) { return e.first < key; });
    return it != m_entries.end() && it->first == id ? it : m_entries.end();
}

ObjectContainer::Id ObjectContainer::add(const UserObjectCRef& object)
{
    if (!object)
        return 0;
    const Id id = m_nextId++;
    m_entries.emplace_back(id, object);
    return id;
}

bool ObjectContainer::update(Id id, const UserObjectCRef& object)
{
    const auto it = locate(id);
    if (!object || it == m_entries.end())
        return false;
    m_entries[static_cast<std::size_t>(it - m_entries.begin())].second = object;
    return true;
}

bool ObjectContainer::remove(Id id)
{
    const auto it = locate(id);
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

bool ObjectContainer::has(Id id) const { return locate(id) != m_entries.end(); }

UserObjectCRef ObjectContainer::findObject(Id id) const
{
    const auto it = locate(id);
    return it == m_entries.end() ? UserObjectCRef() : it->second;
}

} // namespace zomra
