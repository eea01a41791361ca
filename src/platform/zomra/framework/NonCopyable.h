#pragma once

#include <zomra/PlatformExport.h>

namespace zomra {

// Private base for classes whose instances own a resource or identity.
class ZOMRA_PLATFORM_EXPORT NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace zomra
