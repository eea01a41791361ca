#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/NonCopyable.h>

namespace zomra {

// The manager of one counted process resource (a wait cursor, a lock on a
// device...). The hold count lives wherever the derived manager keeps it,
// reached through count()/setCount(); the base keeps it in a member.
// acquire() is called when the count leaves 0, release() when it returns to 0.
//
// Thread-safety: none. A manager and its holders are used from one thread
// (typically the GUI thread); the count is a plain integer.
class ZOMRA_PLATFORM_EXPORT ResourceManager : private NonCopyable {
public:
    ResourceManager() = default;
    virtual ~ResourceManager();

    virtual int count() const;
    virtual void setCount(int n);
    // Takes the resource itself. Default: nothing.
    virtual void acquire();
    // Gives the resource back. Default: nothing.
    virtual void release();

private:
    int m_count = 0;
};

// One hold of a manager's resource for the holder's lifetime. Holders nest:
// each adds one to the count, the resource is acquired by the first and
// released when the last ends. Holders are scoped objects, ended in reverse
// order of creation.
class ZOMRA_PLATFORM_EXPORT RecursiveResource : private NonCopyable {
public:
    explicit RecursiveResource(ResourceManager& manager);
    virtual ~RecursiveResource();

    // Gives the resource back for its lifetime however many holders are alive
    // (the count drops to 0, release() is called), and restores every hold in
    // its destructor (acquire(), then the count is back). Nests: an inner
    // TemporaryRelease finds nothing held and does nothing. A holder created
    // and ended inside it acquires and releases on its own.
    class TemporaryRelease : private NonCopyable {
    public:
        explicit TemporaryRelease(ResourceManager& manager);
        virtual ~TemporaryRelease();

    private:
        ResourceManager& m_manager;
        int m_released;
    };

private:
    ResourceManager& m_manager;
};

} // namespace zomra
