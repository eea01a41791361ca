#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>

#include <array>
#include <climits>
#include <iterator>
#include <thread>

using zomra::ProgressStatusService;
using zomra::serviceProgress;
using zomra::servicetest::ProgressRecorder;
using zomra::servicetest::ScopedFreshServices;

namespace {

class ProgressStatusServiceTest : public ::testing::Test {
protected:
    ScopedFreshServices fresh;
};

} // namespace

TEST_F(ProgressStatusServiceTest, PercentFromDoneAndTotal)
{
    struct Case {
        unsigned long done, total;
        int percent;
    };
    const Case cases[] = {
        {0, 10, 0},    {5, 10, 50},  {1, 3, 33},   {10, 10, 100},
        {11, 10, 100}, // more done than planned never exceeds 100
        {7, 0, 0},     {0, 0, 0},    // nothing planned yet
        {ULONG_MAX / 2, ULONG_MAX, 49}, // done * 100 would overflow 64 bits
        {ULONG_MAX, ULONG_MAX, 100},
    };
    ProgressRecorder rec;
    for (const Case& c : cases)
        serviceProgress()->setProgress(c.done, c.total, QStringLiteral("Step"));
    const auto got = rec.progress();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].percent, cases[i].percent) << cases[i].done << "/" << cases[i].total;
        EXPECT_EQ(got[i].text, QStringLiteral("Step"));
    }
}

TEST_F(ProgressStatusServiceTest, PercentFormsPassTextAndValue)
{
    ProgressRecorder rec;
    serviceProgress()->setProgress(42, QStringLiteral("Matching"));
    serviceProgress()->setProgress(7, "Ortho \xc3\xa9tape"); // UTF-8
    serviceProgress()->setProgress(8, static_cast<const char*>(nullptr));
    const auto got = rec.progress();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].percent, 42);
    EXPECT_EQ(got[0].text, QStringLiteral("Matching"));
    EXPECT_EQ(got[1].text, QString::fromUtf8("Ortho \xc3\xa9tape"));
    EXPECT_EQ(got[2].percent, 8);
    EXPECT_TRUE(got[2].text.isEmpty());
}

TEST_F(ProgressStatusServiceTest, StopIsSeenOnOtherThreadsUntilStart)
{
    ProgressStatusService* progress = serviceProgress();
    progress->start();
    EXPECT_FALSE(progress->shouldStop());

    // A worker polls until it sees the stop requested on this thread.
    std::thread worker([progress] {
        while (!progress->shouldStop())
            std::this_thread::yield();
    });
    progress->stop();
    worker.join();

    bool seenElsewhere = false;
    std::thread([&] { seenElsewhere = progress->shouldStop(); }).join();
    EXPECT_TRUE(seenElsewhere);

    ProgressRecorder rec;
    progress->start();
    EXPECT_FALSE(progress->shouldStop());
    const auto got = rec.progress();
    ASSERT_EQ(got.size(), 1u); // a new run starts from 0
    EXPECT_EQ(got[0].percent, 0);
}

TEST_F(ProgressStatusServiceTest, CurrentImageColourByStyleOrExplicit)
{
    struct Case {
        int style, r, g, b;
    };
    const Case cases[] = {
        {1, 0, 170, 0},       // done
        {10, 220, 0, 0},      // not used
        {12, 255, 215, 0},    // current camera
        {14, 0, 170, 0},      // calibrated
        {-1, 160, 160, 160},  // unknown styles are neutral
        {15, 160, 160, 160},
    };
    ProgressRecorder rec;
    for (const Case& c : cases)
        serviceProgress()->setCurrentImage(QStringLiteral("/p/img.jpg"), c.style);

    struct Colour {
        int red() const { return 128; }
        int green() const { return 246; }
        int blue() const { return 128; }
    };
    serviceProgress()->setCurrentImage(QStringLiteral("/p/pair.jpg"), Colour{});

    const auto got = rec.currentImages();
    ASSERT_EQ(got.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].path, QStringLiteral("/p/img.jpg"));
        EXPECT_EQ((std::array<int, 3>{got[i].r, got[i].g, got[i].b}),
                  (std::array<int, 3>{cases[i].r, cases[i].g, cases[i].b}))
            << "style " << cases[i].style;
    }
    EXPECT_EQ(got.back().path, QStringLiteral("/p/pair.jpg"));
    EXPECT_EQ((std::array<int, 3>{got.back().r, got.back().g, got.back().b}), (std::array<int, 3>{128, 246, 128}));
}

TEST_F(ProgressStatusServiceTest, MemoryAllocationFailureIsSignalled)
{
    ProgressRecorder rec;
    serviceProgress()->notifyMemoryAllocationFailed();
    EXPECT_EQ(rec.memoryFailures(), 1);
}
