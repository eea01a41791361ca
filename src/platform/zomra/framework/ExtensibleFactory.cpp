#include "zomra/framework/ExtensibleFactory.h"

#include <cstdlib>
#include <cxxabi.h>

namespace zomra::detail {

std::string demangledTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return type.name();
    std::string name(demangled);
    std::free(demangled);
    return name;
}

} // namespace zomra::detail
