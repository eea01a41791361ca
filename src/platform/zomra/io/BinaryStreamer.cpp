#include "zomra/io/BinaryStreamer.h"

#include "zomra/log/Log.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zomra {

namespace {

constexpr char kMagic[4] = {'Z', 'R', 'B', 'F'};
constexpr uint64_t kFixedHeaderBytes = 12; // magic, two u16, u32 count
constexpr uint64_t kEntryBytes = 24;       // u32 id, u32 bytes, u64 count, u64 offset
constexpr size_t kMaxChunk = size_t(1) << 30;

uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

template <class T>
void put(std::vector<char>& out, T v)
{
    const char* p = reinterpret_cast<const char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

template <class T>
T get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

bool preadAll(int fd, char* dst, uint64_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, dst, static_cast<size_t>(std::min<uint64_t>(n, kMaxChunk)), static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return false; // the file shrank under us
        dst += r;
        n -= static_cast<uint64_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

bool pwriteAll(int fd, const char* src, uint64_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, src, static_cast<size_t>(std::min<uint64_t>(n, kMaxChunk)), static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0)
            return false;
        src += w;
        n -= static_cast<uint64_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

// Reads and checks the header of an open file: every field must be
// declared once, with a non-zero id and element size, and lie wholly inside
// the file after the header. Overflow-safe for any stored value.
bool parseHeader(int fd, BinaryStreamer::Header& header, std::vector<BinaryStreamer::Field>& fields, uint16_t& major,
                 uint16_t& minor)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < kFixedHeaderBytes)
        return false;
    char fixed[kFixedHeaderBytes];
    if (!preadAll(fd, fixed, kFixedHeaderBytes, 0) || std::memcmp(fixed, kMagic, 4) != 0)
        return false;
    major = get<uint16_t>(fixed + 4);
    minor = get<uint16_t>(fixed + 6);
    const uint32_t n = get<uint32_t>(fixed + 8);
    if (n > (size - kFixedHeaderBytes) / kEntryBytes)
        return false;
    const uint64_t headerEnd = kFixedHeaderBytes + uint64_t(n) * kEntryBytes;
    std::vector<char> entries(static_cast<size_t>(uint64_t(n) * kEntryBytes));
    if (n > 0 && !preadAll(fd, entries.data(), entries.size(), kFixedHeaderBytes))
        return false;
    std::vector<BinaryStreamer::Field> result;
    result.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const char* e = entries.data() + size_t(i) * kEntryBytes;
        BinaryStreamer::Field f(get<uint32_t>(e), get<uint64_t>(e + 8), get<uint32_t>(e + 4));
        f.offset = get<uint64_t>(e + 16);
        if (!f.valid() || f.offset < headerEnd || f.offset > size || f.count > (size - f.offset) / f.bytes)
            return false;
        for (const auto& other : result)
            if (other.id == f.id)
                return false;
        result.push_back(f);
    }
    header.clear();
    header.set_version(major, minor);
    for (const auto& f : result)
        header.push_back(f);
    fields = std::move(result);
    return true;
}

} // namespace

// --- Header ------------------------------------------------------------------

void BinaryStreamer::Header::set_version(uint16_t major, uint16_t minor)
{
    m_major = major;
    m_minor = minor;
}

bool BinaryStreamer::Header::update(uint32_t id, uint64_t count, uint32_t bytes)
{
    if (id == 0 || bytes == 0)
        return false;
    for (auto& f : m_fields) {
        if (f.id == id) {
            f.count = count;
            f.bytes = bytes;
            return true;
        }
    }
    m_fields.emplace_back(id, count, bytes);
    return true;
}

bool BinaryStreamer::Header::remove(uint32_t id)
{
    const auto it = std::find_if(m_fields.begin(), m_fields.end(), [id](const Field& f) { return f.id == id; });
    if (it == m_fields.end())
        return false;
    m_fields.erase(it);
    return true;
}

// --- BinaryStreamer ------------------------------------------------------------

BinaryStreamer::BinaryStreamer() = default;

BinaryStreamer::~BinaryStreamer()
{
    if (m_fd < 0)
        return;
    // Leaving a scope by an exception: the content is probably incomplete.
    if (m_mode == Write && std::uncaught_exceptions() > m_uncaughtAtOpen) {
        discard();
        return;
    }
    if (!close() && m_mode == Write)
        log_error() << "File " << m_path << " not written";
}

bool BinaryStreamer::open(const QString& path, Mode mode)
{
    close();
    m_path = path;
    m_mode = mode;
    m_header = Header();
    m_fileFields.clear();
    m_headerWritten = false;
    m_failed = false;
    m_uncaughtAtOpen = std::uncaught_exceptions();
    if (path.isEmpty())
        return false;

    if (mode == Write) {
        m_tempName = QFile::encodeName(path + QStringLiteral(".part"));
        // A leftover temporary (or a link under that name) is replaced, never
        // written through.
        ::unlink(m_tempName.constData());
        m_fd = ::open(m_tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_tempName.clear();
            return false;
        }
        return true;
    }

    const int flags = (mode == Update ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    m_fd = ::open(QFile::encodeName(path).constData(), flags);
    if (m_fd < 0)
        return false;
    if (!readHeader()) {
        ::close(m_fd);
        m_fd = -1;
        m_header = Header();
        m_fileFields.clear();
        return false;
    }
    return true;
}

bool BinaryStreamer::readHeader()
{
    uint16_t major = 0, minor = 0;
    return parseHeader(m_fd, m_header, m_fileFields, major, minor);
}

bool BinaryStreamer::readVersion(const QString& path, uint16_t& major, uint16_t& minor)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Header header;
    std::vector<Field> fields;
    uint16_t ma = 0, mi = 0;
    const bool ok = parseHeader(fd, header, fields, ma, mi);
    ::close(fd);
    if (ok) {
        major = ma;
        minor = mi;
    }
    return ok;
}

bool BinaryStreamer::writeHeader() const
{
    if (m_fd < 0 || m_mode == Read || m_failed)
        return false;

    if (m_mode == Update) {
        // Only the version may change in place: the stored data would not
        // move with a new layout.
        const auto& declared = m_header.fields();
        if (declared.size() != m_fileFields.size())
            return false;
        for (size_t i = 0; i < declared.size(); ++i)
            if (declared[i].id != m_fileFields[i].id || declared[i].count != m_fileFields[i].count ||
                declared[i].bytes != m_fileFields[i].bytes)
                return false;
        std::vector<char> v;
        put<uint16_t>(v, m_header.major());
        put<uint16_t>(v, m_header.minor());
        return pwriteAll(m_fd, v.data(), v.size(), 4);
    }

    if (m_headerWritten)
        return false;
    const auto& declared = m_header.fields();
    if (declared.size() > std::numeric_limits<uint32_t>::max())
        return false;
    std::vector<Field> layout = declared;
    uint64_t pos = align8(kFixedHeaderBytes + uint64_t(layout.size()) * kEntryBytes);
    const uint64_t limit = uint64_t(std::numeric_limits<off_t>::max());
    for (auto& f : layout) {
        if (f.count > (limit - pos) / f.bytes)
            return false; // the file could not hold this field
        f.offset = pos;
        pos = align8(pos + f.count * f.bytes);
        if (pos > limit)
            return false;
    }
    std::vector<char> out;
    out.reserve(static_cast<size_t>(kFixedHeaderBytes + layout.size() * kEntryBytes));
    out.insert(out.end(), kMagic, kMagic + 4);
    put<uint16_t>(out, m_header.major());
    put<uint16_t>(out, m_header.minor());
    put<uint32_t>(out, static_cast<uint32_t>(layout.size()));
    for (const auto& f : layout) {
        put<uint32_t>(out, f.id);
        put<uint32_t>(out, f.bytes);
        put<uint64_t>(out, f.count);
        put<uint64_t>(out, f.offset);
    }
    // The gaps and any field never written read as zero bytes.
    if (!pwriteAll(m_fd, out.data(), out.size(), 0) || ::ftruncate(m_fd, static_cast<off_t>(pos)) != 0) {
        m_failed = true;
        return false;
    }
    m_fileFields = std::move(layout);
    m_headerWritten = true;
    return true;
}

BinaryStreamer::Field BinaryStreamer::field(uint32_t id) const
{
    const bool laidOut = m_mode != Write || m_headerWritten;
    const auto& list = laidOut ? m_fileFields : m_header.fields();
    for (const auto& f : list)
        if (f.id == id)
            return f;
    return Field();
}

bool BinaryStreamer::checkRange(const Field& f, uint64_t first, uint64_t n, uint64_t& offset, uint64_t& length) const
{
    if (m_fd < 0 || !f.valid())
        return false;
    if (m_mode == Write && !m_headerWritten)
        return false;
    // The field as stored, not as the caller may have altered its copy.
    const Field stored = field(f.id);
    if (!stored.valid() || stored.bytes != f.bytes)
        return false;
    if (first > stored.count || n > stored.count - first)
        return false;
    offset = stored.offset + first * stored.bytes;
    length = n * stored.bytes;
    return true;
}

bool BinaryStreamer::read(const Field& f, uint64_t first, uint64_t n, char* data) const
{
    uint64_t offset = 0, length = 0;
    if (!checkRange(f, first, n, offset, length))
        return false;
    return length == 0 || preadAll(m_fd, data, length, offset);
}

bool BinaryStreamer::write(const Field& f, uint64_t first, uint64_t n, const char* data) const
{
    if (m_mode == Read || m_failed)
        return false;
    uint64_t offset = 0, length = 0;
    if (!checkRange(f, first, n, offset, length))
        return false;
    if (length == 0)
        return true;
    if (!pwriteAll(m_fd, data, length, offset)) {
        // In Write mode the file can no longer be completed.
        if (m_mode == Write)
            m_failed = true;
        return false;
    }
    return true;
}

void BinaryStreamer::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
    m_tempName.clear();
}

bool BinaryStreamer::close()
{
    if (m_fd < 0)
        return true;
    if (m_mode != Write) {
        const bool ok = ::close(m_fd) == 0 || m_mode == Read;
        m_fd = -1;
        return ok;
    }
    if (!m_headerWritten || m_failed) {
        discard();
        m_failed = false;
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    // close(2) reports delayed write errors on network and quota file systems.
    if (::close(fd) != 0 || ::rename(m_tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        discard();
        return false;
    }
    m_tempName.clear();
    return true;
}

} // namespace zomra
