#include <velkad/test/TestSupport.h>

#include <zomra/io/PlyHeader.h>

#include <QBuffer>

#include <string>
#include <vector>

using namespace zomra;
using io::PlyElement;
using io::PlyHeader;
using io::PlyProperty;
using io::PlyType;

namespace {

// Reads a header from memory; `pos` receives where the device was left.
bool readBytes(const QByteArray& bytes, PlyHeader& h, qint64* pos = nullptr)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const bool ok = h.read(buffer);
    if (pos)
        *pos = buffer.pos();
    return ok;
}

} // namespace

TEST(PlyHeader, ReadsTheGrammar)
{
    const QByteArray header = "ply\r\n"
                              "comment made elsewhere\r\n"
                              "FORMAT Binary_Big_Endian 1.0  \r\n"
                              "comment  TextureFile my tex.png \r\n"
                              "obj_info scanner 3\n"
                              "\n"
                              "element vertex 2\n"
                              "property double x\nproperty float32 y\nproperty int16 z\nproperty uint8 red\n"
                              "made_by someone\n"
                              "element face 1\n"
                              "property list uchar int vertex_indices\n"
                              "property list ushort float texcoord\n"
                              "element nothing 18446744073709551615\n"
                              "end_header\n";
    // Two vertex rows of 15 bytes, a face of a triangle and no coordinates.
    const QByteArray bytes = header + QByteArray(2 * 15 + 1 + 12 + 2, '\0');
    PlyHeader h;
    qint64 pos = -1;
    ASSERT_TRUE(readBytes(bytes, h, &pos));
    EXPECT_EQ(h.format, PlyHeader::BinaryBigEndian);
    EXPECT_EQ(h.version, QByteArray("1.0"));
    EXPECT_EQ(h.comments, (std::vector<QByteArray>{"made elsewhere", "TextureFile my tex.png"}));
    EXPECT_EQ(h.comment("TextureFile"), QByteArray("my tex.png"));
    EXPECT_TRUE(h.comment("Texture").isEmpty());
    EXPECT_EQ(h.otherLines, 1);
    EXPECT_EQ(h.size, uint64_t(header.size()));
    EXPECT_EQ(pos, header.size());

    ASSERT_EQ(h.elements.size(), 3u);
    const PlyElement& v = h.elements[0];
    EXPECT_EQ(v.name, QByteArray("vertex"));
    EXPECT_EQ(v.count, 2u);
    ASSERT_EQ(v.properties.size(), 4u);
    EXPECT_EQ(v.properties[0].type, PlyType::Float64);
    EXPECT_EQ(v.properties[1].type, PlyType::Float32);
    EXPECT_EQ(v.properties[2].type, PlyType::Int16);
    EXPECT_EQ(v.properties[3].type, PlyType::UInt8);
    EXPECT_FALSE(v.properties[3].isList());
    EXPECT_EQ(v.minRowBytes(), 15u);
    EXPECT_EQ(v.index({"r", "red"}), 3);
    EXPECT_EQ(v.index("w"), -1);
    const PlyElement& f = h.elements[1];
    ASSERT_EQ(f.properties.size(), 2u);
    EXPECT_TRUE(f.properties[0].isList());
    EXPECT_EQ(f.properties[0].countType, PlyType::UInt8);
    EXPECT_EQ(f.properties[0].type, PlyType::Int32);
    EXPECT_EQ(f.properties[1].countType, PlyType::UInt16);
    EXPECT_EQ(f.minRowBytes(), 3u);
    EXPECT_EQ(h.elements[2].count, UINT64_MAX); // no properties: rows of no bytes

    // Every type name, and the name each is written with.
    const std::vector<std::pair<const char*, PlyType>> names{
        {"char", PlyType::Int8},   {"int8", PlyType::Int8},     {"uchar", PlyType::UInt8},   {"uint8", PlyType::UInt8},
        {"short", PlyType::Int16}, {"int16", PlyType::Int16},   {"ushort", PlyType::UInt16}, {"uint16", PlyType::UInt16},
        {"int", PlyType::Int32},   {"int32", PlyType::Int32},   {"uint", PlyType::UInt32},   {"uint32", PlyType::UInt32},
        {"float", PlyType::Float32}, {"float32", PlyType::Float32}, {"double", PlyType::Float64},
        {"float64", PlyType::Float64}};
    for (const auto& [name, type] : names)
        EXPECT_EQ(io::plyType(name), type) << name;
    EXPECT_EQ(io::plyType("quad"), PlyType::None);
    EXPECT_STREQ(io::plyTypeName(PlyType::UInt8), "uchar");
    EXPECT_STREQ(io::plyTypeName(PlyType::Float64), "double");
    EXPECT_EQ(io::plyTypeSize(PlyType::Float64), 8);
    EXPECT_EQ(io::plyTypeSize(PlyType::None), 0);
}

TEST(PlyHeader, WrittenHeadersReadBackInEveryFormat)
{
    PlyHeader out;
    out.comments = {"TextureFile tex \xc3\xa9.jpg"};
    out.elements = {
        {"vertex", 3, {{"x", PlyType::Float32}, {"y", PlyType::Float32}, {"z", PlyType::Float32}, {"red", PlyType::UInt8}}},
        {"face", 1, {{"vertex_indices", PlyType::Int32, PlyType::UInt8}, {"texcoord", PlyType::Float32, PlyType::UInt8}}},
    };
    std::string text;
    ASSERT_TRUE(out.write(text));
    EXPECT_EQ(text, "ply\nformat binary_little_endian 1.0\ncomment TextureFile tex \xc3\xa9.jpg\n"
                    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                    "element face 1\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\n"
                    "end_header\n");

    for (const PlyHeader::Format format : {PlyHeader::Ascii, PlyHeader::BinaryLittleEndian, PlyHeader::BinaryBigEndian}) {
        out.format = format;
        ASSERT_TRUE(out.write(text));
        PlyHeader in;
        ASSERT_TRUE(readBytes(QByteArray::fromStdString(text) + QByteArray(100, '1'), in)) << text;
        EXPECT_EQ(in.format, format);
        EXPECT_EQ(in.version, QByteArray("1.0"));
        EXPECT_EQ(in.comments, out.comments);
        EXPECT_EQ(in.otherLines, 0);
        EXPECT_EQ(in.size, text.size());
        ASSERT_EQ(in.elements.size(), 2u);
        for (size_t e = 0; e < 2; ++e) {
            EXPECT_EQ(in.elements[e].name, out.elements[e].name);
            EXPECT_EQ(in.elements[e].count, out.elements[e].count);
            ASSERT_EQ(in.elements[e].properties.size(), out.elements[e].properties.size());
            for (size_t p = 0; p < out.elements[e].properties.size(); ++p) {
                EXPECT_EQ(in.elements[e].properties[p].name, out.elements[e].properties[p].name);
                EXPECT_EQ(in.elements[e].properties[p].type, out.elements[e].properties[p].type);
                EXPECT_EQ(in.elements[e].properties[p].countType, out.elements[e].properties[p].countType);
            }
        }
    }

    // What could not be read back is not written.
    const std::vector<std::pair<const char*, PlyHeader>> refused = [] {
        std::vector<std::pair<const char*, PlyHeader>> cases;
        PlyHeader h;
        h.comments = {"TextureFile a\nb"};
        cases.emplace_back("line break in a comment", h);
        h = PlyHeader();
        h.elements = {{"my vertex", 1, {}}};
        cases.emplace_back("blank in a name", h);
        h.elements = {{"vertex", 1, {{"x", PlyType::None}}}};
        cases.emplace_back("no type", h);
        h.elements = {{"face", 1, {{"vertex_indices", PlyType::Int32, PlyType::Float32}}}};
        cases.emplace_back("float list count", h);
        return cases;
    }();
    for (const auto& [what, h] : refused) {
        text = "stale";
        EXPECT_FALSE(h.write(text)) << what;
        EXPECT_TRUE(text.empty()) << what;
    }
}

TEST(PlyHeader, CountsMustFitInTheFile)
{
    const QByteArray binary = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                              "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
    const QByteArray ascii = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nend_header\n";
    const struct {
        const char* what;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"binary rows with empty lists", binary + QByteArray(2 * 4 + 2 * 1, '\0'), true},
        {"binary one byte short", binary + QByteArray(2 * 4 + 2 * 1 - 1, '\0'), false},
        {"ascii one character per value", ascii + "1 2 3 4", true},
        {"ascii fewer characters than values", ascii + "1 2", false},
        {"count past 64 bits of rows",
         QByteArray("ply\nformat binary_little_endian 1.0\nelement vertex 18446744073709551615\nproperty double x\n"
                    "end_header\n") + QByteArray(64, '\0'), false},
        {"elements that fit only one at a time",
         QByteArray("ply\nformat binary_little_endian 1.0\nelement a 40\nproperty uchar x\n"
                    "element b 40\nproperty uchar x\nend_header\n") + QByteArray(64, '\0'), false},
    };
    for (const auto& c : cases) {
        PlyHeader h;
        EXPECT_EQ(readBytes(c.bytes, h), c.ok) << c.what;
    }

    // The path form reads the file and checks against its size.
    const QString path = velkad::test::putFile(velkad::test::tempPath("h.ply"), binary + QByteArray(10, '\0'));
    PlyHeader h;
    EXPECT_TRUE(h.read(path));
    EXPECT_EQ(h.size, uint64_t(binary.size()));
    EXPECT_FALSE(h.read(velkad::test::tempPath("missing.ply")));
}

TEST(PlyHeader, MalformedHeadersAreRefused)
{
    const QByteArray start = "ply\nformat binary_little_endian 1.0\n";
    const QByteArray vertex = "element vertex 1\nproperty float x\n";
    const QByteArray end = "end_header\n";
    const QByteArray body(64, '\0');
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty", QByteArray()},
        {"no magic", "format binary_little_endian 1.0\n" + vertex + end + body},
        {"magic not first", "comment x\n" + start + vertex + end + body},
        {"no format", "ply\n" + vertex + end + body},
        {"two formats", start + "format ascii 1.0\n" + vertex + end + body},
        {"format after an element", "ply\n" + vertex + "format ascii 1.0\n" + end + body},
        {"unknown encoding", "ply\nformat binary_middle_endian 1.0\n" + vertex + end + body},
        {"format of four words", "ply\nformat ascii 1.0 extra\n" + vertex + end + body},
        {"property before any element", start + "property float x\n" + vertex + end + body},
        {"unknown type", start + "element vertex 1\nproperty quad x\n" + end + body},
        {"float list count", start + "element face 1\nproperty list float int vertex_indices\n" + end + body},
        {"list without a name", start + "element face 1\nproperty list uchar int\n" + end + body},
        {"property of four words", start + "element vertex 1\nproperty float x y\n" + end + body},
        {"element of two words", start + "element vertex\n" + end + body},
        {"negative count", start + "element vertex -1\nproperty float x\n" + end + body},
        {"count not a number", start + "element vertex 1e3\nproperty float x\n" + end + body},
        {"count past 64 bits", start + "element vertex 18446744073709551616\nproperty float x\n" + end + body},
        {"end_header with more words", start + vertex + "end_header now\n" + body},
        {"no end_header", start + vertex},
        {"end_header without its line feed", start + vertex + "end_header"},
        {"header past its limit", start + "comment " + QByteArray(int(io::kMaxPlyHeaderBytes), 'x') + "\n" + vertex + end + body},
    };
    for (const auto& [what, bytes] : cases) {
        PlyHeader h;
        EXPECT_FALSE(readBytes(bytes, h)) << what;
    }
    // A long header within the limit is read.
    PlyHeader h;
    EXPECT_TRUE(readBytes(start + "comment " + QByteArray(int(io::kMaxPlyHeaderBytes) / 2, 'x') + "\n" + vertex + end + body, h));
}
