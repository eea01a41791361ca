#pragma once
// A binary file of numbered fields (arrays of fixed-size elements) that can
// be read and written in ranges without loading the whole file.
//
// Layout (little-endian):
//   "ZRBF"                                   4 bytes
//   u16 major, u16 minor version
//   u32 number of fields
//   per field: u32 id, u32 element bytes, u64 element count, u64 offset
//   field data in declaration order, each starting on an 8-byte boundary
//   (the gaps are zero bytes).
//
// Modes:
// - Read: the header is read and checked (every field must lie inside the
//   file); ranges are read straight from the file.
// - Update: as Read, and ranges may also be written in place. The layout of
//   the file cannot change in this mode.
// - Write: the caller declares the fields in header(), then writeHeader()
//   fixes the layout; the data goes to "<path>.part", which close() renames
//   over <path> only when every write succeeded. A file already open for
//   reading at <path> (by this or another object) keeps its old content until
//   it is closed, and the old file survives any failure.
//
// Every operation reports failure as false; no exception leaves this class
// except std::bad_alloc. One thread at a time may use an object.

#include <zomra/PlatformExport.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT BinaryStreamer {
public:
    enum Mode { Read = 0, Update = 1, Write = 2 };

    // One field of the file: id (not 0), element count and element size in
    // bytes. offset is where its data starts in the file, set by the layout.
    struct Field {
        uint32_t id = 0;
        uint64_t count = 0;
        uint32_t bytes = 0;
        uint64_t offset = 0;

        Field() = default;
        Field(uint32_t id_, uint64_t count_, uint32_t bytes_) : id(id_), count(count_), bytes(bytes_) {}
        // False for the "no such field" value returned by field().
        bool valid() const { return id != 0 && bytes != 0; }
    };

    // The version and the field declarations of a file.
    class Header {
    public:
        void set_version(uint16_t major, uint16_t minor);
        uint16_t major() const { return m_major; }
        uint16_t minor() const { return m_minor; }
        // Declares field id with count elements of bytes each, replacing an
        // earlier declaration of the same id in place. False for id 0 or
        // bytes 0.
        bool update(uint32_t id, uint64_t count, uint32_t bytes);
        // Appends a declaration (as update() when the id is already there).
        bool push_back(const Field& f) { return update(f.id, f.count, f.bytes); }
        // Removes the declaration of id; false when there is none.
        bool remove(uint32_t id);
        void clear() { m_fields.clear(); }
        const std::vector<Field>& fields() const { return m_fields; }

    private:
        friend class BinaryStreamer;
        uint16_t m_major = 0;
        uint16_t m_minor = 0;
        std::vector<Field> m_fields;
    };

    BinaryStreamer();
    virtual ~BinaryStreamer();
    BinaryStreamer(const BinaryStreamer&) = delete;
    BinaryStreamer& operator=(const BinaryStreamer&) = delete;

    // Opens path in the given mode (an open file is closed first). Read and
    // Update fail on a missing file or a damaged header; Write fails when the
    // temporary file cannot be created.
    bool open(const QString& path, Mode mode);
    bool isOpen() const { return m_fd >= 0; }
    Mode mode() const { return m_mode; }
    QString fileName() const { return m_path; }

    // The declarations. In Write mode they may change until writeHeader().
    Header& header() { return m_header; }
    const Header& header() const { return m_header; }

    // Write mode: fixes the layout and writes the header (once; a second call
    // fails). Update mode: rewrites the version numbers, provided the fields
    // declared are still exactly those of the file. Read mode: false.
    bool writeHeader() const;

    // The declared field id, or an invalid Field when there is none.
    Field field(uint32_t id) const;
    uint64_t count(uint32_t id) const { return field(id).count; }
    uint32_t bytes(uint32_t id) const { return field(id).bytes; }

    // Transfers elements first .. first + n - 1 of f (n * f.bytes bytes) from
    // or to the buffer. False when f is not a field of this file, the range
    // does not lie inside it, the mode does not allow the transfer (writes
    // need Update, or Write after writeHeader()), or the system call fails.
    // n = 0 with first <= count succeeds without a transfer.
    bool write(const Field& f, uint64_t first, uint64_t n, const char* data) const;
    bool read(const Field& f, uint64_t first, uint64_t n, char* data) const;

    // Read and Update: releases the file. Write: completes the file (renames
    // the temporary over the target) and returns true only when the header
    // and every write succeeded; otherwise the temporary is deleted and the
    // target is left as it was. True when nothing was open.
    bool close();

    // Reads only the version of the file at path; false when it is no file
    // of this layout.
    static bool readVersion(const QString& path, uint16_t& major, uint16_t& minor);

private:
    bool readHeader();
    bool checkRange(const Field& f, uint64_t first, uint64_t n, uint64_t& offset, uint64_t& length) const;
    void discard() noexcept;

    QString m_path;
    QByteArray m_tempName; // Write mode: encoded "<path>.part"
    Mode m_mode = Read;
    int m_fd = -1;
    Header m_header;
    mutable std::vector<Field> m_fileFields; // the layout as stored (Read, Update) or fixed (Write)
    mutable bool m_headerWritten = false;
    mutable bool m_failed = false;
    int m_uncaughtAtOpen = 0;
};

} // namespace zomra
