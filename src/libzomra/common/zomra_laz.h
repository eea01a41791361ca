#pragma once
// LAZ: the published compression of LAS point records, for point formats 0
// to 3 (the point, GPS-time and RGB items of version 2, and extra bytes).
//
// The point data of a LAZ file is a 64-bit file offset of the chunk table,
// then the chunks, then the chunk table. A chunk holds its first record raw
// and the others arithmetic-coded, each item by its own predictor; the chunk
// table lists the point count (variable chunks only) and byte length of every
// chunk. The compression record ("laszip encoded", 22204) among the LAS
// header's records names the items and the chunk size.
//
// Records are handled in their LAS byte layout (little-endian). Damaged
// input gives an Error, never a read outside the given bytes; counts are
// checked against the bytes that hold them before anything is allocated.
//
// Not thread-safe per object; separate objects share nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

namespace zomra {
namespace laz {

enum class Error {
    None,
    DamagedCompressionRecord,  // the compression record is too short or inconsistent
    UnsupportedCompression,    // a compressor, coder or item this reader does not know
    DamagedChunkTable,         // the chunk table is missing, cut or disagrees with the file
    CountBeyondFile,           // point or chunk counts that the file's bytes cannot hold
    TruncatedChunk,            // a chunk ends before its points do
    DamagedChunk,              // a chunk's coded length differs from its table entry
    ReadFailed,
    WriteFailed,
};
// A short English description of the error.
const char* errorText(Error error);

enum ItemType : std::uint16_t { ItemByte = 0, ItemPoint10 = 6, ItemGpsTime11 = 7, ItemRgb12 = 8 };

struct Item {
    std::uint16_t type = 0;
    std::uint16_t size = 0;
    std::uint16_t version = 0;
    bool operator==(const Item& o) const { return type == o.type && size == o.size && version == o.version; }
};

constexpr char kRecordUserId[] = "laszip encoded";
constexpr std::uint16_t kRecordId = 22204;
constexpr std::uint16_t kChunkedCompressor = 2;
constexpr std::uint32_t kVariableChunks = 0xFFFFFFFFu;
constexpr std::uint32_t kDefaultChunkSize = 50000;

// The compression record's contents.
struct CompressionRecord {
    std::uint16_t compressor = kChunkedCompressor;
    std::uint16_t coder = 0; // arithmetic
    std::uint8_t versionMajor = 2;
    std::uint8_t versionMinor = 2;
    std::uint16_t revision = 0;
    std::uint32_t options = 0;
    std::uint32_t chunkSize = kDefaultChunkSize; // kVariableChunks: each chunk's count is in the table
    std::int64_t specialEvlrCount = -1;
    std::int64_t specialEvlrOffset = -1;
    std::vector<Item> items;
};

// The record for LAS point format 0..3 with records of recordLength bytes
// (bytes beyond the format's own become an extra-bytes item).
CompressionRecord compressionRecord(int pointFormat, std::uint16_t recordLength,
                                    std::uint32_t chunkSize = kDefaultChunkSize);
std::vector<std::uint8_t> encodeCompressionRecord(const CompressionRecord& record);
Error decodeCompressionRecord(const std::uint8_t* data, std::size_t size, CompressionRecord& record);
// None when the record's compressor and items can code records of the given
// point format and length with this codec.
Error checkCompressionRecord(const CompressionRecord& record, int pointFormat, std::uint16_t recordLength);

// Compresses chunks; keeps its models between calls (each chunk starts them
// anew). The items must have passed checkCompressionRecord.
class ChunkCompressor {
public:
    explicit ChunkCompressor(const std::vector<Item>& items);
    ~ChunkCompressor();
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;
    // Appends the chunk of count >= 1 records to out.
    void compress(const std::uint8_t* records, std::size_t count, std::vector<std::uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class ChunkDecompressor {
public:
    explicit ChunkDecompressor(const std::vector<Item>& items);
    ~ChunkDecompressor();
    ChunkDecompressor(const ChunkDecompressor&) = delete;
    ChunkDecompressor& operator=(const ChunkDecompressor&) = delete;
    // Decodes the whole chunk of `count` records held in [data, data + size)
    // into records (count × record length bytes).
    Error decompress(const std::uint8_t* data, std::size_t size, std::size_t count, std::uint8_t* records);

    // The same one record at a time: begin() gives the first record, next()
    // each further one, end() checks that the chunk's bytes are used up.
    // The bytes must stay in place until end(). TruncatedChunk when the
    // chunk ends before its points, DamagedChunk when bytes are left over.
    Error begin(const std::uint8_t* data, std::size_t size, std::size_t count, std::uint8_t* record);
    Error next(std::uint8_t* record);
    Error end();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Chunk table entries: point count and byte length of each chunk.
struct ChunkEntry {
    std::uint32_t points = 0;
    std::uint64_t bytes = 0;
};
// The table as stored after the last chunk (version 0, count, coded
// entries); point counts are stored only for variable chunks.
std::vector<std::uint8_t> encodeChunkTable(const std::vector<ChunkEntry>& chunks, bool variable);
// Reads a table from [data, data + size); CountBeyondFile, before any
// allocation, when it lists more than maxChunks chunks. With fixed chunks
// every entry's points is left 0.
Error decodeChunkTable(const std::uint8_t* data, std::size_t size, bool variable, std::uint64_t maxChunks,
                       std::vector<ChunkEntry>& chunks);

// Writes the point data of a LAZ file to a device positioned where the
// point data starts; the device must be able to seek back.
class PointWriter {
public:
    PointWriter(QIODevice& device, const CompressionRecord& record, std::uint16_t recordLength);
    ~PointWriter();
    PointWriter(const PointWriter&) = delete;
    PointWriter& operator=(const PointWriter&) = delete;
    // Adds count records; compresses every chunk that fills up.
    bool write(const std::uint8_t* records, std::size_t count);
    // Writes the last chunk and the chunk table and fills in its offset.
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Reads the point data of a LAZ file of `count` points, starting at
// pointDataStart of the device, as raw records.
class PointReader {
public:
    PointReader();
    ~PointReader();
    PointReader(const PointReader&) = delete;
    PointReader& operator=(const PointReader&) = delete;
    // Reads and checks the chunk table. The record must have passed
    // checkCompressionRecord.
    Error open(QIODevice& device, std::int64_t pointDataStart, std::uint64_t count, const CompressionRecord& record,
               std::uint16_t recordLength);
    // The next count records (count × record length bytes).
    Error read(std::uint8_t* records, std::size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace laz
} // namespace zomra
