#pragma once
// Little-endian fields of point records, read and written in place. The
// records of a LAS/LAZ file are little-endian, as is every machine this is
// built for.

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are handled in the machine's byte order");

namespace zomra {
namespace laz {

// The value of type T stored at p (no alignment needed).
template <class T>
T load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Stores v at p (no alignment needed).
template <class T>
void store(std::uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

} // namespace laz
} // namespace zomra
