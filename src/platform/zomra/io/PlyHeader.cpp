#include <zomra/io/PlyHeader.h>

#include <QFile>
#include <QIODevice>
#include <QList>

namespace zomra::io {

namespace {

const struct {
    const char* name;
    PlyType type;
} kTypeNames[] = {{"char", PlyType::Int8},     {"int8", PlyType::Int8},      {"uchar", PlyType::UInt8},
                  {"uint8", PlyType::UInt8},   {"short", PlyType::Int16},    {"int16", PlyType::Int16},
                  {"ushort", PlyType::UInt16}, {"uint16", PlyType::UInt16},  {"int", PlyType::Int32},
                  {"int32", PlyType::Int32},   {"uint", PlyType::UInt32},    {"uint32", PlyType::UInt32},
                  {"float", PlyType::Float32}, {"float32", PlyType::Float32}, {"double", PlyType::Float64},
                  {"float64", PlyType::Float64}};

bool isIntegerType(PlyType t) { return t != PlyType::None && t != PlyType::Float32 && t != PlyType::Float64; }

bool isWord(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return false;
    return true;
}

const char* formatName(PlyHeader::Format f)
{
    switch (f) {
    case PlyHeader::Ascii:
        return "ascii";
    case PlyHeader::BinaryBigEndian:
        return "binary_big_endian";
    default:
        return "binary_little_endian";
    }
}

// One header line, or false when the line is not ended by "\n" within the
// bytes left to the header.
bool readLine(QIODevice& device, uint64_t& consumed, QByteArray& line)
{
    const uint64_t left = kMaxPlyHeaderBytes - consumed;
    if (left == 0)
        return false;
    line = device.readLine(qint64(left));
    if (line.isEmpty() || !line.endsWith('\n'))
        return false;
    consumed += uint64_t(line.size());
    return true;
}

// Parses the line of a property into `p`; false for a malformed line.
bool parseProperty(const QList<QByteArray>& w, PlyProperty& p)
{
    if (w.size() == 3) {
        p.type = plyType(w[1]);
        p.name = w[2];
        return p.type != PlyType::None;
    }
    if (w.size() == 5 && w[1] == "list") {
        p.countType = plyType(w[2]);
        p.type = plyType(w[3]);
        p.name = w[4];
        return isIntegerType(p.countType) && p.type != PlyType::None;
    }
    return false;
}

// Whether the rows the elements announce can fit in `bytes` bytes of body.
bool countsFit(const std::vector<PlyElement>& elements, PlyHeader::Format format, uint64_t bytes)
{
    for (const PlyElement& e : elements) {
        if (e.properties.empty())
            continue; // rows of no bytes
        // An ASCII row holds at least one character per property.
        const uint64_t row = format == PlyHeader::Ascii ? uint64_t(e.properties.size()) : e.minRowBytes();
        if (e.count > bytes / row)
            return false;
        bytes -= e.count * row;
    }
    return true;
}

} // namespace

PlyType plyType(const QByteArray& name)
{
    for (const auto& k : kTypeNames)
        if (name == k.name)
            return k.type;
    return PlyType::None;
}

const char* plyTypeName(PlyType type)
{
    for (const auto& k : kTypeNames)
        if (k.type == type)
            return k.name;
    return "";
}

int plyTypeSize(PlyType type)
{
    switch (type) {
    case PlyType::Int8:
    case PlyType::UInt8:
        return 1;
    case PlyType::Int16:
    case PlyType::UInt16:
        return 2;
    case PlyType::Int32:
    case PlyType::UInt32:
    case PlyType::Float32:
        return 4;
    case PlyType::Float64:
        return 8;
    default:
        return 0;
    }
}

int PlyElement::index(const char* name) const
{
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name == name)
            return int(i);
    return -1;
}

int PlyElement::index(std::initializer_list<const char*> names) const
{
    for (const char* n : names) {
        const int i = index(n);
        if (i >= 0)
            return i;
    }
    return -1;
}

uint64_t PlyElement::minRowBytes() const
{
    uint64_t n = 0;
    for (const PlyProperty& p : properties)
        n += uint64_t(plyTypeSize(p.isList() ? p.countType : p.type));
    return n;
}

bool PlyHeader::read(QIODevice& device)
{
    *this = PlyHeader();
    uint64_t consumed = 0;
    QByteArray line;
    if (!readLine(device, consumed, line) || line.trimmed() != "ply")
        return false;
    bool haveFormat = false;
    for (;;) {
        if (!readLine(device, consumed, line))
            return false; // no end_header within the limit
        line = line.trimmed();
        const QList<QByteArray> w = line.simplified().split(' ');
        const QByteArray& key = w[0];
        if (key.isEmpty() || key == "obj_info")
            continue;
        if (key == "end_header") {
            if (w.size() != 1)
                return false;
            break;
        }
        if (key == "comment") {
            comments.push_back(line.mid(7).trimmed());
        } else if (key.toLower() == "format") {
            if (haveFormat || !elements.empty() || w.size() < 2 || w.size() > 3)
                return false;
            const QByteArray encoding = w[1].toLower();
            if (encoding == "ascii")
                format = Ascii;
            else if (encoding == "binary_little_endian")
                format = BinaryLittleEndian;
            else if (encoding == "binary_big_endian")
                format = BinaryBigEndian;
            else
                return false;
            version = w.size() == 3 ? w[2] : QByteArray();
            haveFormat = true;
        } else if (key == "element") {
            if (w.size() != 3)
                return false;
            bool ok = false;
            PlyElement e;
            e.name = w[1];
            e.count = w[2].toULongLong(&ok);
            if (!ok)
                return false;
            elements.push_back(std::move(e));
        } else if (key == "property") {
            PlyProperty p;
            if (elements.empty() || !parseProperty(w, p))
                return false;
            elements.back().properties.push_back(std::move(p));
        } else {
            ++otherLines;
        }
    }
    if (!haveFormat)
        return false;
    size = consumed;
    if (!device.isSequential()) {
        const qint64 total = device.size();
        if (total < 0 || uint64_t(total) < consumed || !countsFit(elements, format, uint64_t(total) - consumed))
            return false;
    }
    return true;
}

bool PlyHeader::read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *this = PlyHeader();
        return false;
    }
    return read(f);
}

bool PlyHeader::write(std::string& out) const
{
    out.clear();
    std::string text = "ply\nformat ";
    text += formatName(format);
    if (!version.isEmpty()) {
        if (!isWord(version))
            return false;
        text += ' ';
        text += version.toStdString();
    }
    text += '\n';
    for (const QByteArray& c : comments) {
        if (c.contains('\n') || c.contains('\r'))
            return false;
        text += "comment " + c.toStdString() + "\n";
    }
    for (const PlyElement& e : elements) {
        if (!isWord(e.name))
            return false;
        text += "element " + e.name.toStdString() + " " + std::to_string(e.count) + "\n";
        for (const PlyProperty& p : e.properties) {
            if (!isWord(p.name) || p.type == PlyType::None || (p.isList() && !isIntegerType(p.countType)))
                return false;
            text += "property ";
            if (p.isList())
                text += std::string("list ") + plyTypeName(p.countType) + " ";
            text += std::string(plyTypeName(p.type)) + " " + p.name.toStdString() + "\n";
        }
    }
    text += "end_header\n";
    out = std::move(text);
    return true;
}

QByteArray PlyHeader::comment(const QByteArray& key) const
{
    for (const QByteArray& c : comments)
        if (c.startsWith(key + ' '))
            return c.mid(key.size() + 1).trimmed();
    return QByteArray();
}

} // namespace zomra::io
