#include "zomra/io/BinStreams.h"

#include "zomra/log/Log.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zomra {

namespace {

// Small writes are gathered so that a file of many scalars costs few system
// calls; larger writes go straight to the file.
constexpr size_t kBufferBytes = size_t(1) << 18;

// Largest single write(2) request; Linux transfers at most about 2 GiB at once.
constexpr size_t kMaxWriteChunk = size_t(1) << 30;

[[noreturn]] void throwTooSmall() { throw std::runtime_error("file too small"); }

} // namespace

file_version_error::file_version_error(int v)
    : std::runtime_error("unsupported file version " + std::to_string(v)), m_version(v)
{
}

// --- BinWriter ---------------------------------------------------------------

BinWriter::BinWriter() = default;

BinWriter::~BinWriter()
{
    if (m_fd < 0)
        return;
    // Leaving a scope because of an exception means the content is probably
    // incomplete: keep the previous file rather than replace it.
    if (std::uncaught_exceptions() > m_uncaughtAtOpen) {
        discard();
        return;
    }
    try {
        close();
    } catch (const std::exception& e) {
        log_error() << e.what();
    }
}

bool BinWriter::open(const QString& path)
{
    close();
    m_path = path;
    m_failed = false;
    m_buffer.clear();
    m_tempName = QFile::encodeName(path + QStringLiteral(".part"));
    // A temporary left behind by an interrupted run, or anything else under
    // that name (a link, say), is replaced rather than written through.
    ::unlink(m_tempName.constData());
    m_fd = ::open(m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        m_tempName.clear();
        errno = err;
        return false;
    }
    m_uncaughtAtOpen = std::uncaught_exceptions();
    m_buffer.reserve(kBufferBytes);
    return true;
}

bool BinWriter::isOpen() const { return m_fd >= 0; }

QString BinWriter::fileName() const { return m_path; }

void BinWriter::writeBytes(const void* data, size_t n)
{
    if (m_failed)
        throw std::runtime_error("cannot write " + m_path.toStdString() + ": an earlier write failed");
    if (m_fd < 0)
        throw std::runtime_error("cannot write " + m_path.toStdString() + ": the file is not open");
    if (n == 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + n <= kBufferBytes) {
        m_buffer.insert(m_buffer.end(), bytes, bytes + n);
        return;
    }
    flushBuffer();
    if (n >= kBufferBytes)
        writeOut(bytes, n);
    else
        m_buffer.insert(m_buffer.end(), bytes, bytes + n);
}

void BinWriter::writeString(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    write<uint32_t>(static_cast<uint32_t>(utf8.size()));
    writeBytes(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void BinWriter::flushBuffer()
{
    if (m_buffer.empty())
        return;
    writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void BinWriter::writeOut(const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(m_fd, data, std::min(n, kMaxWriteChunk));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write ", errno);
        }
        if (w == 0)
            fail("cannot write ", ENOSPC);
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void BinWriter::fail(const char* what, int err)
{
    // The temporary file is dropped at once: after a full disk the space is
    // needed back, and the target must not be replaced anyway.
    discard();
    m_failed = true;
    throw std::runtime_error(what + m_path.toStdString() + ": " + std::strerror(err));
}

void BinWriter::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
    m_tempName.clear();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

void BinWriter::abandon() noexcept
{
    discard();
    m_failed = false;
}

void BinWriter::close()
{
    if (m_failed) {
        m_failed = false;
        throw std::runtime_error("file " + m_path.toStdString() + " not written: an earlier write failed");
    }
    if (m_fd < 0)
        return;
    try {
        flushBuffer();
        const int fd = m_fd;
        m_fd = -1;
        // close(2) reports delayed write errors (network and quota file systems).
        if (::close(fd) != 0)
            fail("cannot close ", errno);
        if (::rename(m_tempName.constData(), QFile::encodeName(m_path).constData()) != 0)
            fail("cannot replace ", errno);
    } catch (...) {
        // This exception is the report; the writer is left idle.
        m_failed = false;
        throw;
    }
    m_tempName.clear();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

// --- BinReader ---------------------------------------------------------------

BinReader::BinReader() = default;
BinReader::~BinReader() = default;

bool BinReader::open(const QString& path)
{
    close();
    m_path = path;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto failWith = [fd](int err) {
        ::close(fd);
        errno = err;
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failWith(errno);
    if (S_ISDIR(st.st_mode))
        return failWith(EISDIR);

    try {
        // The size from fstat is only a hint: the file may be a pipe or grow
        // while it is read, so read until end of file.
        size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 65536;
        std::unique_ptr<char[]> buf(new char[capacity]);
        size_t size = 0;
        for (;;) {
            if (size == capacity) {
                char probe[4096];
                const ssize_t r = ::read(fd, probe, sizeof probe);
                if (r < 0) {
                    if (errno == EINTR)
                        continue;
                    return failWith(errno);
                }
                if (r == 0)
                    break;
                const size_t grown = capacity * 2 + static_cast<size_t>(r);
                std::unique_ptr<char[]> bigger(new char[grown]);
                std::memcpy(bigger.get(), buf.get(), size);
                std::memcpy(bigger.get() + size, probe, static_cast<size_t>(r));
                buf = std::move(bigger);
                capacity = grown;
                size += static_cast<size_t>(r);
                continue;
            }
            const ssize_t r = ::read(fd, buf.get() + size, std::min(capacity - size, kMaxWriteChunk));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return failWith(errno);
            }
            if (r == 0)
                break;
            size += static_cast<size_t>(r);
        }
        ::close(fd);
        m_data = std::move(buf);
        m_size = size;
        m_pos = 0;
        return true;
    } catch (const std::bad_alloc&) {
        return failWith(ENOMEM);
    }
}

bool BinReader::isOpen() const { return m_data != nullptr; }

void BinReader::close()
{
    m_data.reset();
    m_size = 0;
    m_pos = 0;
}

void BinReader::need(size_t n) const
{
    if (n > m_size - m_pos)
        throwTooSmall();
}

void BinReader::readRaw(void* dst, size_t n)
{
    need(n);
    if (n > 0)
        std::memcpy(dst, m_data.get() + m_pos, n);
    m_pos += n;
}

void BinReader::skip(size_t n)
{
    need(n);
    m_pos += n;
}

QString BinReader::readString()
{
    const size_t start = m_pos;
    const uint32_t n = readUInt32();
    if (n > bytesLeft()) {
        m_pos = start;
        throwTooSmall();
    }
    if (n > static_cast<uint32_t>(INT_MAX)) {
        m_pos = start;
        throw std::runtime_error("string too long in " + m_path.toStdString());
    }
    const QString s = QString::fromUtf8(m_data.get() + m_pos, static_cast<int>(n));
    m_pos += n;
    return s;
}

void BinReader::checkCount(uint64_t count, size_t recordBytes) const
{
    if (recordBytes == 0)
        return;
    if (count > bytesLeft() / recordBytes)
        throwTooSmall();
}

} // namespace zomra
