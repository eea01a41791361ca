#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>

#include <array>

using zomra::serviceStatusBar;
using zomra::servicetest::ScopedFreshServices;
using zomra::servicetest::StatusBarRecorder;
using Kind = StatusBarRecorder::Kind;

TEST(StatusBarService, EachMethodEmitsItsSignalInOrder)
{
    ScopedFreshServices fresh;
    StatusBarRecorder rec;
    serviceStatusBar()->setMessage(QStringLiteral("Ready"));
    serviceStatusBar()->busyMessage(QStringLiteral("Loading"));
    serviceStatusBar()->flashMessage(QStringLiteral("Saved"), 5.0f);
    serviceStatusBar()->setProgress(3, 1, 9, QStringLiteral("Tiles"));
    serviceStatusBar()->clear();

    const auto e = rec.events();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, Kind::SetMessage);
    EXPECT_EQ(e[0].text, QStringLiteral("Ready"));
    EXPECT_EQ(e[1].kind, Kind::BusyMessage);
    EXPECT_EQ(e[1].text, QStringLiteral("Loading"));
    EXPECT_EQ(e[2].kind, Kind::FlashMessage);
    EXPECT_EQ(e[2].text, QStringLiteral("Saved"));
    EXPECT_FLOAT_EQ(e[2].seconds, 5.0f);
    EXPECT_EQ(e[3].kind, Kind::SetProgress);
    EXPECT_EQ(e[3].text, QStringLiteral("Tiles"));
    EXPECT_EQ((std::array<int, 3>{e[3].value, e[3].minimum, e[3].maximum}), (std::array<int, 3>{3, 1, 9}));
    EXPECT_EQ(e[4].kind, Kind::Clear);
}
