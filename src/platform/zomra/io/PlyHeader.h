#pragma once
// The header of a PLY file: its grammar, read and written in one place.
//
//   PlyHeader h;
//   QFile f(path);
//   if (f.open(QIODevice::ReadOnly) && h.read(f)) { ... f.pos() == h.size ... }
//
//   PlyHeader out;
//   out.elements.push_back({"vertex", n, {{"x", PlyType::Float32}, ...}});
//   std::string text;
//   if (out.write(text)) ...
//
// Grammar read: a first line "ply"; then lines of whitespace-separated words,
// each ended by "\n" (a "\r" before it and blanks around are ignored), up to
// and including the line "end_header":
//   format <ascii|binary_little_endian|binary_big_endian> [<version>]
//                       (once, before the first element; keyword and
//                       encoding in any letter case)
//   comment <text>      (kept, in order)
//   obj_info <text>     (ignored)
//   element <name> <count>              (count: unsigned 64-bit decimal)
//   property <type> <name>
//   property list <count type> <type> <name>   (count type: an integer type)
//   empty lines         (ignored)
// Types: char/int8, uchar/uint8, short/int16, ushort/uint16, int/int32,
// uint/uint32, float/float32, double/float64. Any other keyword line is
// counted in `otherLines` and otherwise ignored; a malformed known line, a
// property before the first element, a second format line, an unknown type,
// a header without a format line or longer than kMaxPlyHeaderBytes is
// refused. On a device of known size the element counts must fit in the
// bytes after the header: in a binary body every row takes at least its
// scalars and list counts, in an ASCII body at least one byte per property.
//
// Written: "ply", "format <encoding> <version>", the comments, the elements
// with their properties and "end_header", each line ended by "\n", with the
// first type name of each type above.
//
// Plain values; no shared state.

#include <zomra/PlatformExport.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class QIODevice;

namespace zomra::io {

enum class PlyType : uint8_t { None, Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// The type of a header type name; None for an unknown name.
ZOMRA_PLATFORM_EXPORT PlyType plyType(const QByteArray& name);
// The name written for a type ("uchar", "int", "float", ...); empty for None.
ZOMRA_PLATFORM_EXPORT const char* plyTypeName(PlyType type);
// Bytes of one value in a binary body; 0 for None.
ZOMRA_PLATFORM_EXPORT int plyTypeSize(PlyType type);

struct ZOMRA_PLATFORM_EXPORT PlyProperty {
    QByteArray name;
    PlyType type = PlyType::None; // of the value, or of the list items
    PlyType countType = PlyType::None; // None: a scalar; else the type of a list's count

    bool isList() const { return countType != PlyType::None; }
};

struct ZOMRA_PLATFORM_EXPORT PlyElement {
    QByteArray name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;

    // The position of the first property of that name; -1 when absent.
    int index(const char* name) const;
    // The position of the first of the names present; -1 when none is.
    int index(std::initializer_list<const char*> names) const;
    // The fewest bytes a row takes in a binary body (lists of no items).
    uint64_t minRowBytes() const;
};

// Headers longer than this are refused.
constexpr uint64_t kMaxPlyHeaderBytes = uint64_t(1) << 20;

class ZOMRA_PLATFORM_EXPORT PlyHeader {
public:
    enum Format { Ascii, BinaryLittleEndian, BinaryBigEndian };

    Format format = BinaryLittleEndian;
    QByteArray version = "1.0";
    // The text of each "comment" line after the keyword, blanks around it
    // removed, in file order.
    std::vector<QByteArray> comments;
    std::vector<PlyElement> elements;
    // Read only: lines of a keyword the grammar does not have.
    int otherLines = 0;
    // Read only: the header's bytes, "end_header\n" included (where the body
    // starts).
    uint64_t size = 0;

    // Reads the header from the device's current position (the start of the
    // file) and leaves the device at the first byte of the body. False for a
    // header outside the grammar above or whose counts cannot fit in the
    // device; this object then holds what was read so far.
    bool read(QIODevice& device);
    // read() on the file at `path`; false too when it cannot be opened.
    bool read(const QString& path);

    // Replaces `out` with the header's text. False, with `out` empty, when a
    // comment holds a line break, a name is empty or holds a blank or line
    // break, a type is None or a list count type is not an integer type.
    bool write(std::string& out) const;

    // The text after "<key> " of the first comment that starts with that
    // word; empty when none does.
    QByteArray comment(const QByteArray& key) const;
};

} // namespace zomra::io
