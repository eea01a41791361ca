#include "libzomra/init/zomra_calibration_covariance_data.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>
#include <zomra/io/BinStreams.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using namespace zomra;
using namespace zomra::calibrationUncertainties;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

// Little-endian bytes of a file built by hand.
template <class T>
void put(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
T at(const QByteArray& bytes, int offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

Eigen::MatrixXd sequence(int rows, int cols)
{
    Eigen::MatrixXd m(rows, cols);
    for (int i = 0; i < m.size(); ++i)
        m.data()[i] = 0.5 + i;
    return m;
}

// The record of the file-size example: a 2 x 2 internals matrix, a 6 x 6
// externals matrix and a 3 x 3 rig relative, none of them symmetric.
CovarianceData sampleData()
{
    CovarianceData d;
    d.internals[7] = sequence(2, 2);
    d.externals[7] = sequence(6, 6);
    d.rigRelatives[{1, 2}] = sequence(3, 3);
    return d;
}

bool readFile(CovarianceData& data, const QString& path)
{
    BinReader reader;
    if (!reader.open(path))
        throw std::runtime_error("cannot open test file");
    return implIO::readCovarianceData(data, reader);
}

std::string readError(const QByteArray& bytes)
{
    const QString path = putFile(tempPath("bad.zrb"), bytes);
    CovarianceData data;
    try {
        readFile(data, path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(CovarianceData, EmptyRecordIsVersionAndThreeZeroCounts)
{
    const QString path = tempPath("empty.zrb");
    ASSERT_TRUE(writeCovarianceData(CovarianceData(), path));
    QByteArray expected;
    put<int32_t>(expected, 0);
    for (int i = 0; i < 3; ++i)
        put<uint64_t>(expected, 0);
    EXPECT_EQ(fileBytes(path), expected);
    ASSERT_EQ(expected.size(), 28);

    CovarianceData back;
    EXPECT_TRUE(readFile(back, path));
    EXPECT_TRUE(back.internals.empty() && back.externals.empty() && back.rigRelatives.empty());
}

TEST(CovarianceData, LayoutAndRoundTrip)
{
    const QString path = tempPath("cov.zrb");
    const CovarianceData data = sampleData();
    ASSERT_TRUE(writeCovarianceData(data, path));

    const QByteArray bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 4 + (8 + 40) + (8 + 300) + (8 + 92));
    // Internals: count, key 7 in four bytes, n, then the values column by
    // column, so element (1, 0) comes second.
    EXPECT_EQ(at<uint64_t>(bytes, 4), 1u);
    EXPECT_EQ(at<int32_t>(bytes, 12), 7);
    EXPECT_EQ(at<int32_t>(bytes, 16), 2);
    EXPECT_EQ(at<double>(bytes, 20), data.internals.at(7)(0, 0));
    EXPECT_EQ(at<double>(bytes, 28), data.internals.at(7)(1, 0));
    // Externals: count, key 7 in eight bytes, n.
    EXPECT_EQ(at<uint64_t>(bytes, 52), 1u);
    EXPECT_EQ(at<uint64_t>(bytes, 60), 7u);
    EXPECT_EQ(at<int32_t>(bytes, 68), 6);
    // Rig relatives: count, rig, camera, n.
    EXPECT_EQ(at<uint64_t>(bytes, 360), 1u);
    EXPECT_EQ(at<uint64_t>(bytes, 368), 1u);
    EXPECT_EQ(at<uint64_t>(bytes, 376), 2u);
    EXPECT_EQ(at<int32_t>(bytes, 384), 3);

    CovarianceData back;
    ASSERT_TRUE(readFile(back, path));
    EXPECT_EQ(back.internals, data.internals);
    EXPECT_EQ(back.externals, data.externals);
    EXPECT_EQ(back.rigRelatives, data.rigRelatives);
}

TEST(CovarianceData, ManyEntriesKeepTheirKeysAndOrder)
{
    CovarianceData data;
    for (std::size_t k : {0u, 3u, 9u})
        data.internals[k] = sequence(int(k) + 1, int(k) + 1);
    for (std::size_t k : {1u, 4u})
        data.externals[k] = sequence(9, 9) * double(k);
    data.rigRelatives[{0, 1}] = sequence(6, 6);
    data.rigRelatives[{0, 0}] = sequence(3, 3);
    data.rigRelatives[{2, 0}] = Eigen::MatrixXd(0, 0);
    const QString path = tempPath("many.zrb");
    ASSERT_TRUE(writeCovarianceData(data, path));

    CovarianceData back;
    ASSERT_TRUE(readFile(back, path));
    EXPECT_EQ(back.internals, data.internals);
    EXPECT_EQ(back.externals, data.externals);
    EXPECT_EQ(back.rigRelatives, data.rigRelatives);
}

TEST(CovarianceData, OtherVersionReadsNothing)
{
    QByteArray bytes;
    put<int32_t>(bytes, 1);
    put<uint64_t>(bytes, 0);
    put<uint64_t>(bytes, 0);
    put<uint64_t>(bytes, 0);
    const QString path = putFile(tempPath("v1.zrb"), bytes);

    CovarianceData data;
    data.externals[3] = sequence(6, 6);
    BinReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_FALSE(implIO::readCovarianceData(data, reader));
    EXPECT_EQ(reader.pos(), 4u);
    ASSERT_EQ(data.externals.size(), 1u);
    EXPECT_EQ(data.externals.at(3), sequence(6, 6));
}

TEST(CovarianceData, EntriesAreAddedAndTheFirstOfAKeyWins)
{
    QByteArray bytes;
    put<int32_t>(bytes, 0);
    put<uint64_t>(bytes, 2); // internals: key 5 twice
    for (double v : {1.0, 2.0}) {
        put<int32_t>(bytes, 5);
        put<int32_t>(bytes, 1);
        put<double>(bytes, v);
    }
    put<uint64_t>(bytes, 2); // externals: key 8 (already in the record), key 9
    for (uint64_t k : {8u, 9u}) {
        put<uint64_t>(bytes, k);
        put<int32_t>(bytes, 1);
        put<double>(bytes, 3.0);
    }
    put<uint64_t>(bytes, 0);
    const QString path = putFile(tempPath("dup.zrb"), bytes);

    CovarianceData data;
    data.externals[8] = Eigen::MatrixXd::Constant(1, 1, 42.0);
    ASSERT_TRUE(readFile(data, path));
    ASSERT_EQ(data.internals.size(), 1u);
    EXPECT_EQ(data.internals.at(5)(0, 0), 1.0);
    ASSERT_EQ(data.externals.size(), 2u);
    EXPECT_EQ(data.externals.at(8)(0, 0), 42.0);
    EXPECT_EQ(data.externals.at(9)(0, 0), 3.0);
}

TEST(CovarianceData, NegativeInternalsKeyIsSignExtended)
{
    QByteArray bytes;
    put<int32_t>(bytes, 0);
    put<uint64_t>(bytes, 1);
    put<int32_t>(bytes, -2);
    put<int32_t>(bytes, 0);
    put<uint64_t>(bytes, 0);
    put<uint64_t>(bytes, 0);
    CovarianceData data;
    ASSERT_TRUE(readFile(data, putFile(tempPath("neg.zrb"), bytes)));
    ASSERT_EQ(data.internals.size(), 1u);
    EXPECT_EQ(data.internals.begin()->first, std::numeric_limits<std::size_t>::max() - 1);
}

TEST(CovarianceData, TruncatedFileThrowsAndKeepsWhatWasRead)
{
    const QString full = tempPath("full.zrb");
    ASSERT_TRUE(writeCovarianceData(sampleData(), full));
    // Cut in the middle of the externals matrix.
    const QString cut = putFile(tempPath("cut.zrb"), fileBytes(full).left(200));

    CovarianceData data;
    try {
        readFile(data, cut);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file too small");
    }
    EXPECT_EQ(data.internals, sampleData().internals);
    EXPECT_TRUE(data.externals.empty());
}

// Damaged or hostile counts and sizes fail before anything is sized from them.
TEST(CovarianceData, HostileCountsAndSizesAreRefused)
{
    const auto header = [] {
        QByteArray b;
        put<int32_t>(b, 0);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::string error;
    };
    std::vector<Case> cases;
    {
        QByteArray b = header();
        put<uint64_t>(b, std::numeric_limits<uint64_t>::max());
        cases.push_back({"internals count", b, "file too small"});
    }
    {
        QByteArray b = header();
        put<uint64_t>(b, 0);
        put<uint64_t>(b, uint64_t(1) << 61);
        cases.push_back({"externals count", b, "file too small"});
    }
    {
        QByteArray b = header();
        put<uint64_t>(b, 0);
        put<uint64_t>(b, 0);
        put<uint64_t>(b, 2); // room for one entry only
        put<uint64_t>(b, 0);
        put<uint64_t>(b, 0);
        put<int32_t>(b, 0);
        cases.push_back({"rig relatives count", b, "file too small"});
    }
    {
        QByteArray b = header();
        put<uint64_t>(b, 1);
        put<int32_t>(b, 0);
        put<int32_t>(b, std::numeric_limits<int32_t>::max());
        put<double>(b, 1.0);
        cases.push_back({"matrix size", b, "file too small"});
    }
    {
        QByteArray b = header();
        put<uint64_t>(b, 0);
        put<uint64_t>(b, 1);
        put<uint64_t>(b, 0);
        put<int32_t>(b, -3);
        cases.push_back({"negative size", b, "invalid covariance matrix size -3"});
    }
    {
        QByteArray b;
        put<int16_t>(b, 0);
        cases.push_back({"no version", b, "file too small"});
    }
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.bytes), c.error) << c.name;
}

// A non-square matrix is refused before the file is touched: no partial
// file appears and an earlier file stays as it was.
TEST(CovarianceData, NonSquareMatrixThrowsBeforeWriting)
{
    const QString path = tempPath("cov.zrb");
    ASSERT_TRUE(writeCovarianceData(sampleData(), path));
    const QByteArray before = fileBytes(path);

    for (int which = 0; which < 3; ++which) {
        CovarianceData bad = sampleData();
        if (which == 0)
            bad.internals[9] = sequence(2, 3);
        else if (which == 1)
            bad.externals = {{0, sequence(6, 6)}, {1, sequence(6, 5)}};
        else
            bad.rigRelatives[{0, 0}] = sequence(6, 3);
        try {
            writeCovarianceData(bad, path);
            ADD_FAILURE() << "no exception for map " << which;
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.front(), '[') << text;
            EXPECT_NE(text.find(".cpp:"), std::string::npos) << text;
            EXPECT_NE(text.find("] Covariance matrix must be square"), std::string::npos) << text;
        }
        EXPECT_EQ(fileBytes(path), before) << "map " << which;
        EXPECT_FALSE(QFile::exists(path + ".part"));
    }

    const QString fresh = tempPath("fresh.zrb");
    CovarianceData bad;
    bad.externals[0] = sequence(6, 5);
    EXPECT_THROW(writeCovarianceData(bad, fresh), std::runtime_error);
    EXPECT_FALSE(QFile::exists(fresh));
}

TEST(CovarianceData, UnwritablePathIsReportedNotThrown)
{
    velkad::test::LogCapture log(log::info);
    const QString path = tempPath("missing-dir/cov.zrb");
    EXPECT_FALSE(writeCovarianceData(sampleData(), path));
    EXPECT_TRUE(log.has(log::info, "Failed to open file " + path + " in write-mode")) << log.messages().join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
