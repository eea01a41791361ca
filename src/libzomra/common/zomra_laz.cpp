#include "libzomra/common/zomra_laz.h"

#include "libzomra/common/zomra_arithmetic_coder.h"
#include "libzomra/common/zomra_laz_bytes.h"
#include "libzomra/common/zomra_laz_items.h"

#include <QIODevice>

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zomra {
namespace laz {
namespace {

template <class T>
void append(std::vector<std::uint8_t>& out, T v)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    store(out.data() + at, v);
}

constexpr std::uint16_t kPoint10Size = 20;
constexpr std::uint16_t kGpsTimeSize = 8;
constexpr std::uint16_t kRgbSize = 6;
constexpr std::size_t kRecordFixedSize = 34;
constexpr std::size_t kItemSize = 6;

// Every point codes at least four adaptive symbols, none of which can be
// likelier than 1 - 2^-13, so one byte can carry at most about a thousand
// points; a chunk claiming more than this many per byte cannot be real.
constexpr std::uint64_t kMaxPointsPerByte = 2048;

// The coders of a record's items, with each item's byte offset.
struct RecordCoders {
    RecordCoders(const std::vector<Item>& items, bool decoding)
    {
        std::size_t offset = 0;
        for (const Item& item : items) {
            coders.push_back({makeItemCoder(item, decoding), offset});
            offset += item.size;
        }
        recordLength = offset;
    }
    void init(const std::uint8_t* record)
    {
        for (auto& c : coders)
            c.coder->init(record + c.offset);
    }

    struct Entry {
        std::unique_ptr<ItemCoder> coder;
        std::size_t offset;
    };
    std::vector<Entry> coders;
    std::size_t recordLength = 0;
};

} // namespace

const char* errorText(Error error)
{
    switch (error) {
    case Error::None: return "no error";
    case Error::DamagedCompressionRecord: return "damaged compression record";
    case Error::UnsupportedCompression: return "unsupported compression";
    case Error::DamagedChunkTable: return "damaged chunk table";
    case Error::CountBeyondFile: return "counts beyond the file";
    case Error::TruncatedChunk: return "truncated chunk";
    case Error::DamagedChunk: return "chunk length disagrees with its contents";
    case Error::ReadFailed: return "read failed";
    case Error::WriteFailed: return "write failed";
    }
    return "unknown error";
}

// ------------------------------------------------------- compression record

CompressionRecord compressionRecord(int pointFormat, std::uint16_t recordLength, std::uint32_t chunkSize)
{
    CompressionRecord r;
    r.chunkSize = chunkSize;
    r.items.push_back({ItemPoint10, kPoint10Size, 2});
    std::size_t size = kPoint10Size;
    if (pointFormat == 1 || pointFormat == 3) {
        r.items.push_back({ItemGpsTime11, kGpsTimeSize, 2});
        size += kGpsTimeSize;
    }
    if (pointFormat == 2 || pointFormat == 3) {
        r.items.push_back({ItemRgb12, kRgbSize, 2});
        size += kRgbSize;
    }
    if (recordLength > size)
        r.items.push_back({ItemByte, static_cast<std::uint16_t>(recordLength - size), 2});
    return r;
}

std::vector<std::uint8_t> encodeCompressionRecord(const CompressionRecord& r)
{
    std::vector<std::uint8_t> out;
    append(out, r.compressor);
    append(out, r.coder);
    append(out, r.versionMajor);
    append(out, r.versionMinor);
    append(out, r.revision);
    append(out, r.options);
    append(out, r.chunkSize);
    append(out, r.specialEvlrCount);
    append(out, r.specialEvlrOffset);
    append(out, static_cast<std::uint16_t>(r.items.size()));
    for (const Item& item : r.items) {
        append(out, item.type);
        append(out, item.size);
        append(out, item.version);
    }
    return out;
}

Error decodeCompressionRecord(const std::uint8_t* data, std::size_t size, CompressionRecord& r)
{
    if (size < kRecordFixedSize)
        return Error::DamagedCompressionRecord;
    r.compressor = load<std::uint16_t>(data);
    r.coder = load<std::uint16_t>(data + 2);
    r.versionMajor = data[4];
    r.versionMinor = data[5];
    r.revision = load<std::uint16_t>(data + 6);
    r.options = load<std::uint32_t>(data + 8);
    r.chunkSize = load<std::uint32_t>(data + 12);
    r.specialEvlrCount = load<std::int64_t>(data + 16);
    r.specialEvlrOffset = load<std::int64_t>(data + 24);
    const auto count = load<std::uint16_t>(data + 32);
    if (size < kRecordFixedSize + count * kItemSize)
        return Error::DamagedCompressionRecord;
    r.items.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + kRecordFixedSize + i * kItemSize;
        r.items.push_back({load<std::uint16_t>(p), load<std::uint16_t>(p + 2), load<std::uint16_t>(p + 4)});
    }
    return Error::None;
}

Error checkCompressionRecord(const CompressionRecord& r, int pointFormat, std::uint16_t recordLength)
{
    if (r.compressor != kChunkedCompressor || r.coder != 0 || r.chunkSize == 0 || pointFormat < 0 || pointFormat > 3)
        return Error::UnsupportedCompression;
    // The items of the format, in their order, each in version 2; any extra
    // bytes last.
    const CompressionRecord expected = compressionRecord(pointFormat, recordLength);
    if (r.items != expected.items)
        return Error::UnsupportedCompression;
    return Error::None;
}

// ------------------------------------------------------------------ chunks

struct ChunkCompressor::Impl {
    explicit Impl(const std::vector<Item>& items)
        : coders(items, false)
    {
    }
    RecordCoders coders;
};

ChunkCompressor::ChunkCompressor(const std::vector<Item>& items)
    : m_impl(std::make_unique<Impl>(items))
{
}

ChunkCompressor::~ChunkCompressor() = default;

void ChunkCompressor::compress(const std::uint8_t* records, std::size_t count, std::vector<std::uint8_t>& out)
{
    RecordCoders& c = m_impl->coders;
    const std::size_t length = c.recordLength;
    out.insert(out.end(), records, records + length);
    c.init(records);
    ArithmeticEncoder enc(out);
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint8_t* record = records + i * length;
        for (auto& e : c.coders)
            e.coder->compress(enc, record + e.offset);
    }
    enc.done();
}

struct ChunkDecompressor::Impl {
    explicit Impl(const std::vector<Item>& items)
        : coders(items, true)
    {
    }
    RecordCoders coders;
    std::unique_ptr<ArithmeticDecoder> decoder;
    std::size_t codedBytes = 0;
    std::size_t left = 0;
};

ChunkDecompressor::ChunkDecompressor(const std::vector<Item>& items)
    : m_impl(std::make_unique<Impl>(items))
{
}

ChunkDecompressor::~ChunkDecompressor() = default;

Error ChunkDecompressor::begin(const std::uint8_t* data, std::size_t size, std::size_t count, std::uint8_t* record)
{
    Impl& d = *m_impl;
    const std::size_t length = d.coders.recordLength;
    d.decoder.reset();
    d.left = 0;
    if (count == 0)
        return Error::None;
    if (size < length)
        return Error::TruncatedChunk;
    std::memcpy(record, data, length);
    d.coders.init(record);
    d.left = count - 1;
    // A chunk of one point needs no coded part.
    if (d.left > 0) {
        d.codedBytes = size - length;
        d.decoder = std::make_unique<ArithmeticDecoder>(data + length, d.codedBytes);
        if (d.decoder->overrun())
            return Error::TruncatedChunk;
    }
    return Error::None;
}

Error ChunkDecompressor::next(std::uint8_t* record)
{
    Impl& d = *m_impl;
    if (d.left == 0 || !d.decoder)
        return Error::TruncatedChunk;
    --d.left;
    for (auto& e : d.coders.coders)
        if (!e.coder->decompress(*d.decoder, record + e.offset))
            return Error::DamagedChunk;
    return d.decoder->overrun() ? Error::TruncatedChunk : Error::None;
}

Error ChunkDecompressor::end()
{
    Impl& d = *m_impl;
    if (d.left != 0)
        return Error::TruncatedChunk;
    // A complete chunk's coded part is read to its last byte.
    if (d.decoder && d.decoder->consumed() != d.codedBytes)
        return Error::DamagedChunk;
    return Error::None;
}

Error ChunkDecompressor::decompress(const std::uint8_t* data, std::size_t size, std::size_t count,
                                    std::uint8_t* records)
{
    if (count == 0)
        return Error::None;
    const std::size_t length = m_impl->coders.recordLength;
    if (Error e = begin(data, size, count, records); e != Error::None)
        return e;
    for (std::size_t i = 1; i < count; ++i)
        if (Error e = next(records + i * length); e != Error::None)
            return e;
    return end();
}

// ------------------------------------------------------------- chunk table

std::vector<std::uint8_t> encodeChunkTable(const std::vector<ChunkEntry>& chunks, bool variable)
{
    std::vector<std::uint8_t> out;
    append<std::uint32_t>(out, 0); // version
    append<std::uint32_t>(out, static_cast<std::uint32_t>(chunks.size()));
    if (chunks.empty())
        return out;
    ArithmeticEncoder enc(out);
    IntegerCoder coder(32, 2, false);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (variable)
            coder.compress(enc, i ? static_cast<std::int32_t>(chunks[i - 1].points) : 0,
                           static_cast<std::int32_t>(chunks[i].points), 0);
        coder.compress(enc, i ? static_cast<std::int32_t>(chunks[i - 1].bytes) : 0,
                       static_cast<std::int32_t>(chunks[i].bytes), 1);
    }
    enc.done();
    return out;
}

Error decodeChunkTable(const std::uint8_t* data, std::size_t size, bool variable, std::uint64_t maxChunks,
                       std::vector<ChunkEntry>& chunks)
{
    if (size < 8 || load<std::uint32_t>(data) != 0)
        return Error::DamagedChunkTable;
    const auto count = load<std::uint32_t>(data + 4);
    if (count > maxChunks)
        return Error::CountBeyondFile;
    chunks.assign(count, ChunkEntry());
    if (count == 0)
        return Error::None;
    ArithmeticDecoder dec(data + 8, size - 8);
    IntegerCoder coder(32, 2, true);
    std::int32_t points = 0;
    std::int32_t bytes = 0;
    for (ChunkEntry& c : chunks) {
        if (variable) {
            points = coder.decompress(dec, points, 0);
            c.points = static_cast<std::uint32_t>(points);
        }
        bytes = coder.decompress(dec, bytes, 1);
        c.bytes = static_cast<std::uint32_t>(bytes);
        if (dec.overrun())
            return Error::DamagedChunkTable;
    }
    return Error::None;
}

// ------------------------------------------------------------ point writer

namespace {

// Chunks are coded side by side, as many at a time as there are threads.
int chunkThreads() { return std::max(1, omp_get_max_threads()); }

} // namespace

struct PointWriter::Impl {
    Impl(QIODevice& d, const CompressionRecord& r, std::uint16_t length)
        : device(d)
        , record(r)
        , recordLength(length)
        , batch(static_cast<std::size_t>(chunkThreads()))
    {
    }

    bool put(const std::uint8_t* bytes, std::size_t size)
    {
        ok = ok && device.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(size)) == qint64(size);
        return ok;
    }

    // Compresses `count` records (whole chunks but the last) and writes the
    // chunks in their order.
    bool flush(const std::uint8_t* records, std::size_t count)
    {
        if (count == 0 || !ok)
            return ok;
        const std::size_t perChunk = record.chunkSize;
        const std::size_t chunkCount = (count + perChunk - 1) / perChunk;
        while (compressors.size() < chunkCount)
            compressors.push_back(std::make_unique<ChunkCompressor>(record.items));
        coded.resize(std::max(coded.size(), chunkCount));
        bool failed = false;
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast<int>(std::min(chunkCount, batch)))
        for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(chunkCount); ++j) {
            try {
                const std::size_t first = static_cast<std::size_t>(j) * perChunk;
                coded[j].clear();
                compressors[j]->compress(records + first * recordLength, std::min(perChunk, count - first),
                                         coded[j]);
            } catch (...) {
#pragma omp atomic write
                failed = true;
            }
        }
        if (failed)
            ok = false;
        for (std::size_t j = 0; j < chunkCount && ok; ++j) {
            if (coded[j].size() > std::numeric_limits<std::uint32_t>::max())
                ok = false;
            const std::size_t first = j * perChunk;
            chunks.push_back({static_cast<std::uint32_t>(std::min(perChunk, count - first)), coded[j].size()});
            put(coded[j].data(), coded[j].size());
        }
        return ok;
    }

    QIODevice& device;
    CompressionRecord record;
    std::uint16_t recordLength;
    std::size_t batch;
    std::vector<std::unique_ptr<ChunkCompressor>> compressors;
    qint64 tableOffsetAt = 0;
    std::vector<std::uint8_t> pending;
    std::vector<std::vector<std::uint8_t>> coded;
    std::vector<ChunkEntry> chunks;
    bool ok = true;
};

PointWriter::PointWriter(QIODevice& device, const CompressionRecord& record, std::uint16_t recordLength)
    : m_impl(std::make_unique<Impl>(device, record, recordLength))
{
    Impl& w = *m_impl;
    w.tableOffsetAt = device.pos();
    std::uint8_t placeholder[8];
    store<std::int64_t>(placeholder, -1);
    w.put(placeholder, sizeof(placeholder));
}

PointWriter::~PointWriter() = default;

bool PointWriter::write(const std::uint8_t* records, std::size_t count)
{
    Impl& w = *m_impl;
    const std::size_t length = w.recordLength;
    const std::size_t perBatch = std::size_t(w.record.chunkSize) * w.batch;
    while (count > 0 && w.ok) {
        const std::size_t have = w.pending.size() / length;
        if (have == 0 && count >= perBatch) {
            // Whole batches straight from the caller's records.
            w.flush(records, perBatch);
            records += perBatch * length;
            count -= perBatch;
            continue;
        }
        const std::size_t take = std::min(count, perBatch - have);
        w.pending.insert(w.pending.end(), records, records + take * length);
        records += take * length;
        count -= take;
        if (have + take == perBatch) {
            w.flush(w.pending.data(), perBatch);
            w.pending.clear();
        }
    }
    return w.ok;
}

bool PointWriter::finish()
{
    Impl& w = *m_impl;
    w.flush(w.pending.data(), w.pending.size() / w.recordLength);
    w.pending.clear();
    if (!w.ok)
        return false;
    const qint64 tableAt = w.device.pos();
    const std::vector<std::uint8_t> table = encodeChunkTable(w.chunks, w.record.chunkSize == kVariableChunks);
    w.put(table.data(), table.size());
    const qint64 end = w.device.pos();
    std::uint8_t offset[8];
    store<std::int64_t>(offset, tableAt);
    if (!w.ok || !w.device.seek(w.tableOffsetAt) || !w.put(offset, sizeof(offset)) || !w.device.seek(end))
        w.ok = false;
    return w.ok;
}

// ------------------------------------------------------------ point reader

namespace {

// Chunks whose records take at most this many bytes are decoded side by
// side into a buffer of at most kBatchBytes; larger ones (a chunk size of
// the file's choosing) one record at a time into the caller's buffer.
constexpr std::uint64_t kBufferedChunkBytes = std::uint64_t(8) << 20;
constexpr std::uint64_t kBatchBytes = std::uint64_t(64) << 20;

} // namespace

struct PointReader::Impl {
    QIODevice* device = nullptr;
    std::vector<Item> items;
    std::vector<std::unique_ptr<ChunkDecompressor>> decompressors;
    std::vector<ChunkEntry> chunks;   // the chunks to read, with their point counts
    std::vector<std::int64_t> starts; // file offset of each chunk
    std::uint16_t recordLength = 0;
    std::size_t batch = 1;
    std::size_t current = 0;          // index of the next chunk to start
    // A large chunk read record by record.
    std::size_t leftInChunk = 0;
    bool inChunk = false;
    std::vector<std::uint8_t> bytes;
    // Decoded records of a batch of small chunks, and how many were handed out.
    std::vector<std::uint8_t> decoded;
    std::size_t decodedRecords = 0;
    std::size_t served = 0;
    std::vector<std::vector<std::uint8_t>> batchBytes;

    ChunkDecompressor& decompressor(std::size_t i)
    {
        while (decompressors.size() <= i)
            decompressors.push_back(std::make_unique<ChunkDecompressor>(items));
        return *decompressors[i];
    }

    Error readChunkBytes(std::size_t chunk, std::vector<std::uint8_t>& out)
    {
        const ChunkEntry& c = chunks[chunk];
        out.resize(static_cast<std::size_t>(c.bytes));
        if (!device->seek(starts[chunk])
            || device->read(reinterpret_cast<char*>(out.data()), qint64(c.bytes)) != qint64(c.bytes))
            return Error::TruncatedChunk;
        return Error::None;
    }

    bool buffered(std::size_t chunk) const
    {
        return std::uint64_t(chunks[chunk].points) * recordLength <= kBufferedChunkBytes;
    }

    // Decodes the next small chunks, up to one per thread.
    Error decodeBatch()
    {
        std::size_t n = 0;
        std::size_t records = 0;
        while (n < batch && current + n < chunks.size() && buffered(current + n)
               && (n == 0 || std::uint64_t(records + chunks[current + n].points) * recordLength <= kBatchBytes))
            records += chunks[current + n++].points;
        batchBytes.resize(std::max(batchBytes.size(), n));
        std::vector<std::size_t> firstRecord(n, 0);
        for (std::size_t j = 0; j < n; ++j) {
            if (Error e = readChunkBytes(current + j, batchBytes[j]); e != Error::None)
                return e;
            decompressor(j);
            if (j + 1 < n)
                firstRecord[j + 1] = firstRecord[j] + chunks[current + j].points;
        }
        decoded.resize(records * recordLength);
        std::vector<Error> errors(n, Error::None);
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast<int>(std::max<std::size_t>(1, n)))
        for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(n); ++j) {
            try {
                errors[j] = decompressors[j]->decompress(batchBytes[j].data(), batchBytes[j].size(),
                                                         chunks[current + j].points,
                                                         decoded.data() + firstRecord[j] * recordLength);
            } catch (...) {
                errors[j] = Error::DamagedChunk;
            }
        }
        for (Error e : errors)
            if (e != Error::None)
                return e;
        current += n;
        decodedRecords = records;
        served = 0;
        return Error::None;
    }
};

PointReader::PointReader()
    : m_impl(std::make_unique<Impl>())
{
}

PointReader::~PointReader() = default;

Error PointReader::open(QIODevice& device, std::int64_t pointDataStart, std::uint64_t count,
                        const CompressionRecord& record, std::uint16_t recordLength)
{
    Impl& r = *m_impl;
    r = Impl();
    r.device = &device;
    r.recordLength = recordLength;
    const std::int64_t fileSize = device.size();
    const std::int64_t chunksStart = pointDataStart + 8;
    if (count == 0)
        return Error::None;
    std::uint8_t word[8];
    if (chunksStart > fileSize || !device.seek(pointDataStart) || device.read(reinterpret_cast<char*>(word), 8) != 8)
        return Error::TruncatedChunk;
    std::int64_t tableAt = load<std::int64_t>(word);
    if (tableAt == -1) {
        // Written without seeking: the offset closes the file.
        if (fileSize < chunksStart + 8 || !device.seek(fileSize - 8)
            || device.read(reinterpret_cast<char*>(word), 8) != 8)
            return Error::DamagedChunkTable;
        tableAt = load<std::int64_t>(word);
    }
    if (tableAt < chunksStart || tableAt > fileSize - 8)
        return Error::DamagedChunkTable;

    // Every chunk holds at least its raw first record.
    const auto chunkBytes = static_cast<std::uint64_t>(tableAt - chunksStart);
    const std::uint64_t maxChunks = chunkBytes / recordLength;
    // The table's entries take at most a few bytes each.
    const std::uint64_t tableCap = 8 + maxChunks * 24 + 16;
    const auto tableSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(tableCap, std::uint64_t(fileSize - tableAt)));
    std::vector<std::uint8_t> table(tableSize);
    if (!device.seek(tableAt)
        || device.read(reinterpret_cast<char*>(table.data()), qint64(tableSize)) != qint64(tableSize))
        return Error::ReadFailed;
    const bool variable = record.chunkSize == kVariableChunks;
    std::vector<ChunkEntry> entries;
    if (Error e = decodeChunkTable(table.data(), table.size(), variable, maxChunks, entries); e != Error::None)
        return e;

    // Assign the points to the chunks and check each against its bytes.
    std::int64_t at = chunksStart;
    std::uint64_t left = count;
    for (std::size_t i = 0; i < entries.size() && left > 0; ++i) {
        ChunkEntry c = entries[i];
        if (!variable)
            c.points = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.chunkSize, left));
        else
            c.points = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.points, left));
        if (c.points == 0 || c.bytes < recordLength || c.bytes > static_cast<std::uint64_t>(tableAt - at))
            return Error::DamagedChunkTable;
        if (c.points - 1 > (c.bytes - recordLength) * kMaxPointsPerByte)
            return Error::CountBeyondFile;
        r.chunks.push_back(c);
        r.starts.push_back(at);
        at += static_cast<std::int64_t>(c.bytes);
        left -= c.points;
    }
    if (left > 0)
        return Error::CountBeyondFile;
    r.items = record.items;
    r.batch = static_cast<std::size_t>(chunkThreads());
    return Error::None;
}

Error PointReader::read(std::uint8_t* records, std::size_t count)
{
    Impl& r = *m_impl;
    const std::size_t length = r.recordLength;
    while (count > 0) {
        if (r.served < r.decodedRecords) {
            const std::size_t take = std::min(count, r.decodedRecords - r.served);
            std::memcpy(records, r.decoded.data() + r.served * length, take * length);
            r.served += take;
            records += take * length;
            count -= take;
            continue;
        }
        if (!r.inChunk) {
            if (r.current >= r.chunks.size())
                return Error::CountBeyondFile;
            if (r.buffered(r.current)) {
                if (Error e = r.decodeBatch(); e != Error::None)
                    return e;
                continue;
            }
            const ChunkEntry& c = r.chunks[r.current];
            if (Error e = r.readChunkBytes(r.current, r.bytes); e != Error::None)
                return e;
            if (Error e = r.decompressor(0).begin(r.bytes.data(), r.bytes.size(), c.points, records);
                e != Error::None)
                return e;
            r.leftInChunk = c.points - 1;
            r.inChunk = true;
        } else {
            if (Error e = r.decompressor(0).next(records); e != Error::None)
                return e;
            --r.leftInChunk;
        }
        records += length;
        --count;
        if (r.leftInChunk == 0) {
            if (Error e = r.decompressor(0).end(); e != Error::None)
                return e;
            r.inChunk = false;
            ++r.current;
        }
    }
    return Error::None;
}

} // namespace laz
} // namespace zomra
