#include <zomra/math/GaussNoiseDiagonal.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

using namespace zomra;
using velkad::test::EigenNear;
using Noise = GaussNoiseDiagonal<double, 3>;

namespace {

using velkad::test::LogCapture;

constexpr double kTwoPiCubed = 248.05021344239853;

QString writeRecord(const Noise& n, const QString& name)
{
    const QString path = velkad::test::tempPath(name);
    BinWriter w;
    EXPECT_TRUE(w.open(path));
    n.writeBin(w);
    w.close();
    return path;
}

void expectSameModel(const Noise& a, const Noise& b)
{
    EXPECT_EQ(a.covariance, b.covariance);
    EXPECT_EQ(a.inverseCovariance, b.inverseCovariance);
    EXPECT_EQ(a.weightSum, b.weightSum);
    EXPECT_EQ(a.minVariance, b.minVariance);
    EXPECT_EQ(a.maxVariance, b.maxVariance);
    EXPECT_EQ(a.normaliser, b.normaliser);
}

} // namespace

TEST(GaussNoiseDiagonal, DefaultsAndAccumulateFinish)
{
    Noise n;
    EXPECT_EQ(n.covariance, Eigen::Vector3d::Zero());
    EXPECT_EQ(n.weightSum, 0.0);
    EXPECT_EQ(n.minVariance, 0.01);
    EXPECT_EQ(n.maxVariance, 1e256);

    n.addMultiplyVVtr(Eigen::Vector3d(1, 2, 3), 1.0);
    n.addMultiplyVVtr(Eigen::Vector3d(3, 2, 1), 1.0);
    EXPECT_THAT(n.covariance, EigenNear(Eigen::Vector3d(10, 8, 10), 0.0));
    EXPECT_EQ(n.weightSum, 2.0);

    EXPECT_TRUE(n.finish());
    EXPECT_THAT(n.covariance, EigenNear(Eigen::Vector3d(5, 4, 5), 1e-15));
    EXPECT_NEAR(n.determinant(), 100.0, 1e-12);
    EXPECT_THAT(n.inverseCovariance, EigenNear(Eigen::Vector3d(0.2, 0.25, 0.2), 1e-15));
    EXPECT_NEAR(n.normaliser, 1.0 / std::sqrt(100.0 * kTwoPiCubed), 1e-15);
    EXPECT_EQ(n.weightSum, 2.0); // finish keeps the sum

    // Unequal weights: sums (3*1 + 1*4, 3*1, 3*1 + 1*4) over weight 4.
    Noise w;
    w.addMultiplyVVtr(Eigen::Vector3d(1, 1, 1), 3.0);
    w.addMultiplyVVtr(Eigen::Vector3d(2, 0, -2), 1.0);
    EXPECT_TRUE(w.finish());
    EXPECT_THAT(w.covariance, EigenNear(Eigen::Vector3d(1.75, 0.75, 1.75), 1e-15));
}

TEST(GaussNoiseDiagonal, FinishWithoutWeightGivesWidestModel)
{
    for (double weight : {0.0, -1.0, 1e-17}) {
        SCOPED_TRACE(weight);
        LogCapture logs;
        Noise n;
        n.weightSum = weight;
        n.covariance = Eigen::Vector3d(1, 2, 3);
        EXPECT_FALSE(n.finish());
        const double side = std::cbrt(1e256);
        EXPECT_NEAR(side, 2.154434690031884e85, 1e71);
        EXPECT_THAT(n.covariance, EigenNear(Eigen::Vector3d::Constant(side), 0.0));
        EXPECT_THAT(n.inverseCovariance, EigenNear(Eigen::Vector3d::Constant(1.0 / side), 0.0));
        EXPECT_EQ(n.weightSum, weight);
        EXPECT_TRUE(logs.has(log::info, QStringLiteral("GaussNoise: non-positive weightSum ")
                                            + QString::number(weight, 'g', 6)));
    }
}

TEST(GaussNoiseDiagonal, InverseClampsTheDeterminant)
{
    const double c10 = std::cbrt(10.0);
    const double cMin = std::cbrt(0.01);
    struct Case {
        const char* name;
        Eigen::Vector3d variances;
        double maxVariance;
        Eigen::Vector3d expected;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"inside the limits", {2, 3, 4}, 1e256, {2, 3, 4}, true},
        {"below: scaled, ratios kept", {0.1, 0.1, 0.1}, 1e256, {0.1 * c10, 0.1 * c10, 0.1 * c10}, false},
        {"below, uneven axes", {0.01, 0.1, 1}, 1e256, {0.01 * c10, 0.1 * c10, c10}, false},
        {"equal to the lower limit counts as too small", {0.01, 1, 1}, 1e256, {0.01, 1, 1}, false},
        {"near-zero determinant: isotropic", {0, 1, 1}, 1e256, {cMin, cMin, cMin}, false},
        {"equal to the upper limit counts as too large", {2, 2, 2}, 8.0, {2, 2, 2}, false},
        {"above the upper limit: isotropic", {4, 1, 16}, 8.0, {2, 2, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Noise n;
        n.covariance = c.variances;
        n.maxVariance = c.maxVariance;
        EXPECT_EQ(n.inverse(), c.ok);
        EXPECT_THAT(n.covariance, EigenNear(c.expected, 1e-12));
        const double det = n.covariance.prod();
        EXPECT_THAT(n.inverseCovariance, EigenNear(n.covariance.cwiseInverse().eval(), 1e-12));
        EXPECT_NEAR(n.normaliser, 1.0 / std::sqrt(det * kTwoPiCubed), 1e-12 * n.normaliser);
        if (!c.ok && c.maxVariance == 1e256) {
            EXPECT_NEAR(det, 0.01, 1e-15);
        }
    }
}

TEST(GaussNoiseDiagonal, InverseLogsClampingAtDebugLevel)
{
    LogCapture logs;
    Noise low;
    low.covariance = Eigen::Vector3d(0.1, 0.1, 0.1);
    low.inverse();
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("Covariance 0.001 less than minVariance 0.01")));

    Noise high;
    high.maxVariance = 8.0;
    high.covariance = Eigen::Vector3d(4, 4, 4);
    high.inverse();
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("Covariance 64 more than maxVariance 8")));
}

TEST(GaussNoiseDiagonal, NanDeterminantPassesUnclamped)
{
    Noise n;
    n.covariance = Eigen::Vector3d(std::nan(""), 1, 1);
    EXPECT_TRUE(n.inverse());
    EXPECT_TRUE(std::isnan(n.normaliser));
}

TEST(GaussNoiseDiagonal, Likelihood)
{
    Noise n;
    n.covariance = Eigen::Vector3d(5, 4, 5);
    ASSERT_TRUE(n.inverse());
    EXPECT_EQ(n.likelihood(Eigen::Vector3d::Zero().eval()), n.normaliser);
    const double expected = n.normaliser * std::exp(-0.5 * (1.0 / 5 + 4.0 / 4 + 1.0 / 5));
    EXPECT_NEAR(n.likelihood(Eigen::Vector3d(1, -2, 1)), expected, 1e-18);

    Eigen::VectorXd dyn(3);
    dyn << 1, -2, 1;
    EXPECT_NEAR(n.likelihood(dyn), expected, 1e-18);
    EXPECT_THROW(n.likelihood(Eigen::VectorXd(2)), std::invalid_argument);
}

TEST(GaussNoiseDiagonal, TextForm)
{
    Noise n;
    n.covariance = Eigen::Vector3d(5, 4, 5);
    EXPECT_EQ(n.text(), QStringLiteral("GaussNoiseDiagonal 3 determinant: 100 covariance: 5 4 5"));
    n.covariance = Eigen::Vector3d(0.5, 4, 5);
    const QString text = QStringLiteral("GaussNoiseDiagonal 3 determinant: 10 covariance: 0.5   4   5");
    EXPECT_EQ(n.text(), text);

    LogCapture logs;
    n.print();
    EXPECT_TRUE(logs.has(log::info, text));
    log_warning() << n;
    EXPECT_TRUE(logs.has(log::warning, text));
}

TEST(GaussNoiseDiagonal, RecordLayoutAndRoundTrip)
{
    // Default model: tag, three zero variances, then 0.01.
    const QByteArray bytes = velkad::test::fileBytes(writeRecord(Noise(), QStringLiteral("default.bin")));
    QByteArray expected;
    const uint32_t len = 11;
    expected.append(reinterpret_cast<const char*>(&len), 4);
    expected.append("GaussNoise3");
    expected.append(QByteArray(24, '\0'));
    const double minVar = 0.01;
    expected.append(reinterpret_cast<const char*>(&minVar), 8);
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    Noise src;
    src.covariance = Eigen::Vector3d(5, 4, 5);
    src.minVariance = 0.5;
    src.weightSum = 7;
    src.inverse();
    const QString path = writeRecord(src, QStringLiteral("model.bin"));

    Noise dst;
    dst.maxVariance = 1e6; // kept by the read
    BinReader r;
    ASSERT_TRUE(r.open(path));
    ASSERT_TRUE(dst.readBin(r));
    EXPECT_EQ(r.bytesLeft(), 0u);
    EXPECT_EQ(dst.weightSum, 1.0);
    EXPECT_EQ(dst.covariance, src.covariance);
    EXPECT_EQ(dst.minVariance, 0.5);
    EXPECT_EQ(dst.maxVariance, 1e6);
    EXPECT_THAT(dst.inverseCovariance, EigenNear(Eigen::Vector3d(0.2, 0.25, 0.2), 1e-15));
    EXPECT_EQ(dst.normaliser, src.normaliser);
}

TEST(GaussNoiseDiagonal, RecordWithAnotherTagIsRefused)
{
    const QString path = velkad::test::tempPath(QStringLiteral("other.bin"));
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        w.writeString(QStringLiteral("GaussNoise2"));
        w.write(1.0);
        w.write(2.0);
        w.write(0.01);
        w.close();
    }
    LogCapture logs;
    Noise n;
    n.covariance = Eigen::Vector3d(1, 2, 3);
    const Noise before = n;
    BinReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_FALSE(n.readBin(r));
    EXPECT_EQ(r.pos(), 4u + 11u); // only the string consumed
    expectSameModel(n, before);
    EXPECT_TRUE(logs.has(log::error, QStringLiteral("Cannot read a GaussNoise2 into a GaussNoise3")));
}

TEST(GaussNoiseDiagonal, TruncatedRecordThrowsAndKeepsTheModel)
{
    Noise src;
    src.covariance = Eigen::Vector3d(5, 4, 5);
    const QByteArray full = velkad::test::fileBytes(writeRecord(src, QStringLiteral("full.bin")));
    ASSERT_EQ(full.size(), 47);
    const QString cutPath = velkad::test::tempPath(QStringLiteral("cut.bin"));
    // Inside the count, the tag, each variance and the lower limit.
    for (int cut : {0, 3, 4, 10, 15, 22, 23, 38, 39, 46}) {
        SCOPED_TRACE(cut);
        velkad::test::putFile(cutPath, full.left(cut));
        Noise n;
        n.covariance = Eigen::Vector3d(9, 9, 9);
        const Noise before = n;
        BinReader r;
        ASSERT_TRUE(r.open(cutPath));
        try {
            n.readBin(r);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "file too small");
        }
        expectSameModel(n, before);
    }
}
