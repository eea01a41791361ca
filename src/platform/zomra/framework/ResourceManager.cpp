#include "zomra/framework/ResourceManager.h"

namespace zomra {

ResourceManager::~ResourceManager() = default;

int ResourceManager::count() const { return m_count; }
void ResourceManager::setCount(int n) { m_count = n; }
void ResourceManager::acquire() {}
void ResourceManager::release() {}

RecursiveResource::RecursiveResource(ResourceManager& manager)
    : m_manager(manager)
{
    const int held = m_manager.count();
    if (held <= 0)
        m_manager.acquire();
    m_manager.setCount(held <= 0 ? 1 : held + 1);
}

RecursiveResource::~RecursiveResource()
{
    const int held = m_manager.count();
    // Already 0: a TemporaryRelease took every hold away; it restores them.
    if (held <= 0)
        return;
    m_manager.setCount(held - 1);
    if (held == 1)
        m_manager.release();
}

RecursiveResource::TemporaryRelease::TemporaryRelease(ResourceManager& manager)
    : m_manager(manager)
    , m_released(manager.count() > 0 ? manager.count() : 0)
{
    if (m_released > 0) {
        m_manager.setCount(0);
        m_manager.release();
    }
}

RecursiveResource::TemporaryRelease::~TemporaryRelease()
{
    if (m_released <= 0)
        return;
    // Holds taken meanwhile (holders still alive that were created inside
    // this scope) keep the resource; the restored ones add to them.
    const int held = m_manager.count() > 0 ? m_manager.count() : 0;
    if (held == 0)
        m_manager.acquire();
    m_manager.setCount(held + m_released);
}

} // namespace zomra
