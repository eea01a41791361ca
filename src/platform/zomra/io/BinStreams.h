#pragma once
// Plain binary files: a writer that replaces its target atomically and a
// whole-file reader with bounds-checked reads.
//
// Byte order is little-endian (the values are stored as they lie in memory on
// the supported x86-64 hosts). Strings are a u32 byte count followed by the
// UTF-8 bytes, without terminator; null and empty strings are both a count
// of 0 and read back as empty.
//
// One thread at a time may use an object; distinct objects are independent.

#include <zomra/PlatformExport.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "binary files are little-endian; this host would need byte swaps");

namespace zomra {

// Thrown by readers that meet a file version newer than they understand.
// what() is "unsupported file version <v>".
class ZOMRA_PLATFORM_EXPORT file_version_error : public std::runtime_error {
public:
    explicit file_version_error(int v);
    int version() const { return m_version; }

private:
    int m_version;
};

// Writes a binary file as a whole or not at all.
//
// open(path) creates "<path>.part" beside the target; close() renames it over
// <path> only when every write succeeded, so a reader never sees a partial
// file and an existing <path> survives any failure.
//
// Failures: a failed write throws std::runtime_error naming the file and the
// system's reason, and removes the temporary file; <path> is not replaced.
// close() throws std::runtime_error when the data cannot be flushed or the
// file cannot be closed or renamed (the temporary is removed), and also when
// an earlier write failed, so close() never reports success for an incomplete
// file. After close() the writer is idle, whether it threw or not.
// The destructor closes an open writer without throwing: during stack
// unwinding it removes the temporary file and leaves <path> alone; otherwise
// it completes the file and logs an error when that fails.
class ZOMRA_PLATFORM_EXPORT BinWriter {
public:
    BinWriter();
    ~BinWriter();
    BinWriter(const BinWriter&) = delete;
    BinWriter& operator=(const BinWriter&) = delete;

    // Starts a new file at path (a writer still open is closed first). False
    // when the temporary file cannot be created, with errno left set.
    bool open(const QString& path);
    bool isOpen() const;

    // Appends n bytes (n may be 0).
    void writeBytes(const void* data, size_t n);

    // Appends the bytes of a trivially copyable value.
    template <class T>
    void write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "BinWriter::write needs a trivially copyable type");
        writeBytes(&value, sizeof(T));
    }

    // Appends u32 byte count + UTF-8 bytes.
    void writeString(const QString& s);

    // The target path given to open().
    QString fileName() const;

    // Completes the file: flushes, closes and renames it over the target.
    // Does nothing when the writer is not open.
    void close();

    // Drops what was written: the temporary file is removed and the target
    // stays as it was. The writer is idle afterwards. For a writer whose
    // content turned out incomplete without an exception reaching its scope.
    void abandon() noexcept;

private:
    void flushBuffer();
    void writeOut(const char* data, size_t n);
    void discard() noexcept;
    [[noreturn]] void fail(const char* what, int err);

    QString m_path;
    QByteArray m_tempName; // encoded "<path>.part"
    int m_fd = -1;
    bool m_failed = false;
    int m_uncaughtAtOpen = 0;
    std::vector<char> m_buffer;
};

// Reads a whole binary file into memory and hands out its values in order.
//
// Every read checks that enough bytes are left and otherwise throws
// std::runtime_error("file too small"), leaving the position unchanged. A
// file's counts must be checked with checkCount() (or read through
// readVector()) before anything is sized from them, so a damaged or hostile
// count fails instead of allocating.
class ZOMRA_PLATFORM_EXPORT BinReader {
public:
    BinReader();
    ~BinReader();
    BinReader(const BinReader&) = delete;
    BinReader& operator=(const BinReader&) = delete;

    // Loads the whole file (a previously open file is closed first). False,
    // with errno left set, when the file cannot be read.
    bool open(const QString& path);
    bool isOpen() const;

    // Free for the format's own use: the version read from the file.
    int32_t version = 0;

    int32_t readInt32() { return read<int32_t>(); }
    uint32_t readUInt32() { return read<uint32_t>(); }
    int64_t readInt64() { return read<int64_t>(); }
    uint64_t readUInt64() { return read<uint64_t>(); }
    float readFloat() { return read<float>(); }
    double readDouble() { return read<double>(); }

    template <class T>
    T read()
    {
        static_assert(std::is_trivially_copyable_v<T>, "BinReader::read needs a trivially copyable type");
        T value;
        readRaw(&value, sizeof(T));
        return value;
    }

    // Copies the next n bytes to dst.
    void readRaw(void* dst, size_t n);
    // Reads u32 byte count + UTF-8 bytes.
    QString readString();

    // Throws "file too small" unless count records of recordBytes each fit in
    // the bytes left. Overflow-safe for any count.
    void checkCount(uint64_t count, size_t recordBytes) const;

    // Replaces v by the next count values of T, after checkCount().
    template <class T>
    void readVector(std::vector<T>& v, uint64_t count)
    {
        static_assert(std::is_trivially_copyable_v<T>, "BinReader::readVector needs a trivially copyable type");
        checkCount(count, sizeof(T));
        const size_t n = static_cast<size_t>(count);
        v.resize(n);
        if (n > 0)
            std::memcpy(v.data(), m_data.get() + m_pos, n * sizeof(T));
        m_pos += n * sizeof(T);
    }

    // The whole file, its size, and the offset of the next read.
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t pos() const { return m_pos; }
    size_t bytesLeft() const { return m_size - m_pos; }
    // Moves forward n bytes (bounds-checked like a read).
    void skip(size_t n);

    QString fileName() const { return m_path; }
    // Releases the file's memory.
    void close();

private:
    void need(size_t n) const;

    QString m_path;
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_pos = 0;
};

} // namespace zomra
