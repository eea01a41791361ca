#pragma once
// The item coders of compressed point records: each codes one part of a
// record (the core point, the GPS time, the RGB colour, extra bytes) as its
// change from the records before it in the same chunk. Internal to the LAZ
// codec (zomra_laz.cpp).

#include "libzomra/common/zomra_laz.h"

#include <cstdint>
#include <memory>

namespace zomra {
namespace laz {

class ArithmeticEncoder;
class ArithmeticDecoder;

class ItemCoder {
public:
    virtual ~ItemCoder() = default;
    // Starts a chunk whose first (raw) item is `item`.
    virtual void init(const std::uint8_t* item) = 0;
    virtual void compress(ArithmeticEncoder& enc, const std::uint8_t* item) = 0;
    // False when the stream holds something no encoder writes.
    virtual bool decompress(ArithmeticDecoder& dec, std::uint8_t* item) = 0;
};

// The coder of an item that passed checkCompressionRecord.
std::unique_ptr<ItemCoder> makeItemCoder(const Item& item, bool decoding);

} // namespace laz
} // namespace zomra
