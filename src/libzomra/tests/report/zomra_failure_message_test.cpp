#include "libzomra/report/zomra_failure_message.h"

#include <zomra/framework/ServiceRecorders.h>

#include <gtest/gtest.h>

using namespace zomra;

TEST(FailureMessage, MessagesByCodeWithTheirArguments)
{
    servicetest::ScopedFreshServices fresh;
    struct Case {
        int code;
        QString a0, a1, message;
    };
    const Case cases[] = {
        {0, "x", "y", ""},
        {1, "free text", "", "free text"},
        {2, "", "", "Incompatible camera models."},
        {7, "a.jpg", "", "Cannot open image a.jpg. "},
        {7, "a.jpg", "truncated", "Cannot open image a.jpg. truncated."},
        {10, "n.tif", "0 0 5 5", "Generating grayscale normalized image: cannot read from n.tif rect 0 0 5 5."},
        {13, "40", "", "Only 40% of the images have geolocation."},
        {16, "ignored", "", ""},
        {17, "", "", "No calibrated cameras."},
        {18, "bad_alloc", "", "Rematching failed with bad_alloc!"},
        {20, "", "", "Cannot compute the average ground sampling distance (GSD)."},
        {99, "", "", ""},
    };
    for (const Case& c : cases) {
        serviceApplicationState()->setProcFailure(c.code, c.a0, c.a1);
        EXPECT_EQ(failure_message::message(), c.message) << c.code;
    }
}

TEST(FailureMessage, CausesAndReasonsReplaceWhatTheCallerHeld)
{
    servicetest::ScopedFreshServices fresh;
    QString cause = "old";
    QStringList reasons = {"stale"};
    failure_message::cause(cause, reasons); // nothing recorded
    EXPECT_TRUE(cause.isEmpty());
    EXPECT_TRUE(reasons.isEmpty());

    serviceApplicationState()->setProcFailure(10, "f.tif", "0 0 1 1");
    reasons = QStringList{"stale"};
    failure_message::cause(cause, reasons);
    EXPECT_TRUE(cause.isEmpty());
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[1].startsWith("0 0 1 1 is the coordinates"));

    serviceApplicationState()->setProcFailure(17, "", "");
    QString c17;
    QStringList r17;
    failure_message::cause(c17, r17);
    serviceApplicationState()->setProcFailure(20, "", "");
    failure_message::cause(cause, reasons);
    EXPECT_EQ(cause, c17);
    EXPECT_EQ(reasons, r17);
    EXPECT_EQ(r17.size(), 5);
}
