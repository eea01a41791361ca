#include "libzomra/init/zomra_calibration_covariance_data.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace zomra::calibrationUncertainties {

namespace {

// "[file:line] " in front of the message, as the adjustment's other errors.
[[noreturn]] void throwWithLocation(const char* file, int line, const char* message)
{
    const char* slash = std::strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    throw std::runtime_error("[" + std::string(name) + ":" + std::to_string(line) + "] " + message);
}

#define ZOMRA_COV_REQUIRE_SQUARE(m)                                                                                    \
    do {                                                                                                               \
        if ((m).rows() != (m).cols())                                                                                  \
            throwWithLocation(__FILE__, __LINE__, "Covariance matrix must be square");                                 \
    } while (false)

template <class Map>
void requireSquare(const Map& map)
{
    for (const auto& entry : map)
        ZOMRA_COV_REQUIRE_SQUARE(entry.second);
}

void writeMatrix(const Eigen::MatrixXd& m, BinWriter& w)
{
    w.write<int32_t>(static_cast<int32_t>(m.rows()));
    // Eigen's default storage is column-major: the file's element order.
    w.writeBytes(m.data(), static_cast<std::size_t>(m.size()) * sizeof(double));
}

// Bytes of an entry with an empty matrix: what every entry takes at least.
constexpr std::size_t kInternalsEntryMin = 4 + 4;
constexpr std::size_t kExternalsEntryMin = 8 + 4;
constexpr std::size_t kRigRelativesEntryMin = 8 + 8 + 4;

Eigen::MatrixXd readMatrix(BinReader& r)
{
    const int32_t n = r.readInt32();
    if (n < 0)
        throw std::runtime_error("invalid covariance matrix size " + std::to_string(n));
    const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    r.checkCount(count, sizeof(double));
    Eigen::MatrixXd m(n, n);
    r.readRaw(m.data(), static_cast<std::size_t>(count) * sizeof(double));
    return m;
}

} // namespace

bool writeCovarianceData(const CovarianceData& data, const QString& path)
{
    // Refuse bad data before the file exists, so a failure leaves nothing
    // half-written behind.
    requireSquare(data.internals);
    requireSquare(data.externals);
    requireSquare(data.rigRelatives);

    BinWriter writer;
    if (!writer.open(path)) {
        ZOMRA_LOG(log::info) << "Failed to open file " << path << " in write-mode";
        return false;
    }
    try {
        writer.write<int32_t>(0);
        implIO::writeInternals(data.internals, writer);
        implIO::writeExternals(data.externals, writer);
        implIO::writeRigRelatives(data.rigRelatives, writer);
        writer.close();
    } catch (const std::exception& e) {
        // The writer has removed its temporary file; `path` is untouched.
        ZOMRA_LOG(log::error) << "Failed to write covariance data: " << e.what();
        return false;
    }
    return true;
}

namespace implIO {

void writeInternals(const std::map<std::size_t, Eigen::MatrixXd>& map, BinWriter& writer)
{
    requireSquare(map);
    writer.write<uint64_t>(map.size());
    for (const auto& [key, m] : map) {
        writer.write<int32_t>(static_cast<int32_t>(key));
        writeMatrix(m, writer);
    }
}

void writeExternals(const std::map<std::size_t, Eigen::MatrixXd>& map, BinWriter& writer)
{
    requireSquare(map);
    writer.write<uint64_t>(map.size());
    for (const auto& [key, m] : map) {
        writer.write<uint64_t>(key);
        writeMatrix(m, writer);
    }
}

void writeRigRelatives(const std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd>& map,
                       BinWriter& writer)
{
    // The block stores one dimension per matrix, so a non-square matrix
    // could not be read back.
    requireSquare(map);
    writer.write<uint64_t>(map.size());
    for (const auto& [key, m] : map) {
        writer.write<uint64_t>(key.first);
        writer.write<uint64_t>(key.second);
        writeMatrix(m, writer);
    }
}

bool readCovarianceData(CovarianceData& data, BinReader& reader)
{
    const int32_t version = reader.readInt32();
    if (version != 0)
        return false;
    reader.version = version;
    readInternals(data.internals, reader);
    readExternals(data.externals, reader);
    readRigRelatives(data.rigRelatives, reader);
    return true;
}

void readInternals(std::map<std::size_t, Eigen::MatrixXd>& map, BinReader& reader)
{
    const uint64_t count = reader.readUInt64();
    reader.checkCount(count, kInternalsEntryMin);
    for (uint64_t i = 0; i < count; ++i) {
        // Sign-extended: the writer stored the low 32 bits of the key.
        const auto key = static_cast<std::size_t>(static_cast<int64_t>(reader.readInt32()));
        map.emplace(key, readMatrix(reader));
    }
}

void readExternals(std::map<std::size_t, Eigen::MatrixXd>& map, BinReader& reader)
{
    const uint64_t count = reader.readUInt64();
    reader.checkCount(count, kExternalsEntryMin);
    for (uint64_t i = 0; i < count; ++i) {
        const auto key = static_cast<std::size_t>(reader.readUInt64());
        map.emplace(key, readMatrix(reader));
    }
}

void readRigRelatives(std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd>& map, BinReader& reader)
{
    const uint64_t count = reader.readUInt64();
    reader.checkCount(count, kRigRelativesEntryMin);
    for (uint64_t i = 0; i < count; ++i) {
        const auto rig = static_cast<std::size_t>(reader.readUInt64());
        const auto camera = static_cast<std::size_t>(reader.readUInt64());
        map.emplace(std::make_pair(rig, camera), readMatrix(reader));
    }
}

} // namespace implIO

} // namespace zomra::calibrationUncertainties
