#include "libvelkad/zomra_system_info.h"

#include "libvelkad/tests/services/log_line_recorder.h"

#include <zomra/framework/System.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(SystemInfo, DescribesTheMachine)
{
    const auto gpus = zomra::system::graphicsCardInfo();
    velkad::test::LogLineRecorder log;
    velkad::logSystemInfo();
    velkad::logSystemGPU(static_cast<unsigned long>(gpus.size())); // out of range: nothing
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), int(4 + 8 * gpus.size()));
    EXPECT_EQ(lines[0], "3:Build = 3.0.17");
    EXPECT_TRUE(lines[1].startsWith("3:OS = "));
    EXPECT_TRUE(lines[2].startsWith("3:CPU = "));
    EXPECT_TRUE(QRegularExpression("^3:Total RAM = \\d+GB, available RAM = \\d+GB$").match(lines.last()).hasMatch())
        << lines.last().toStdString();
    if (!gpus.empty()) {
        EXPECT_EQ(lines[3], "3:Graphics cards info [Device 0]");
        EXPECT_TRUE(lines[4].startsWith("3:\tDevice string: "));
        EXPECT_TRUE(lines[10].startsWith("3:\tOpenGL flags: "));
    }
}
