#pragma once

#include <zomra/PlatformExport.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace zomra {

namespace detail {
// The readable run-time name of a type, namespace included ("zomra::IFoo").
// Falls back to the compiler's raw name when it cannot be demangled.
ZOMRA_PLATFORM_EXPORT std::string demangledTypeName(const std::type_info& type);
} // namespace detail

// A registry of named implementations of the interface I.
//
// The map is keyed by a byte-wise ordered, case-sensitive std::string; a
// creator is a plain function returning a new, default-configured object that
// the caller owns. Registration is `factory["key"] = &createFoo;` and replaces
// an earlier creator of the same key. Registries are filled before worker
// threads start; reading (create, iteration) from several threads afterwards
// is safe, concurrent modification is not.
template<class I>
class ExtensibleFactory : public std::map<std::string, std::unique_ptr<I> (*)()> {
public:
    using Creator = std::unique_ptr<I> (*)();

    // Creates the implementation registered under `key`. Throws
    // std::runtime_error("<interface name> - The type (<key>) is not registered")
    // when no creator is stored under the key.
    std::unique_ptr<I> create(const std::string& key) const
    {
        const auto it = this->find(key);
        // A key inserted by operator[] whose creator was never assigned holds
        // a null pointer: it is as unregistered as a missing key.
        if (it == this->end() || it->second == nullptr)
            throw std::runtime_error(detail::demangledTypeName(typeid(I)) + " - The type (" + key
                                     + ") is not registered");
        return it->second();
    }
};

// The one registry of interface kind I in the process. Declared here, defined
// exactly once per kind by ZOMRA_DEFINE_FACTORY_INSTANCE(I) in the shared
// library that owns the kind, so every module reaches the same object. The
// export mark on the template carries over to every kind's definition, so the
// registry stays visible from a library built with hidden visibility.
template<class I>
ZOMRA_PLATFORM_EXPORT ExtensibleFactory<I>& extensibleFactoryInstance();

} // namespace zomra

// Announces, in the interface's header, that the registry of I is defined in
// its owning library. Use at global namespace scope.
#define ZOMRA_DECLARE_FACTORY_INSTANCE(I)                                                          \
    namespace zomra {                                                                              \
    template<>                                                                                     \
    ExtensibleFactory<I>& extensibleFactoryInstance<I>();                                          \
    }

// Defines the registry of I: a function-local static, created empty on first
// use (thread-safe) and destroyed at exit. Use once per kind, in one .cpp file
// of the owning library, at global namespace scope.
#define ZOMRA_DEFINE_FACTORY_INSTANCE(I)                                                           \
    namespace zomra {                                                                              \
    template<>                                                                                     \
    ExtensibleFactory<I>& extensibleFactoryInstance<I>()                                           \
    {                                                                                              \
        static ExtensibleFactory<I> registry;                                                      \
        return registry;                                                                           \
    }                                                                                              \
    }
