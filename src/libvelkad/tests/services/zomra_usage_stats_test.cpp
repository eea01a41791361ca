#include "libvelkad/services/zomra_usage_stats.h"

#include "libvelkad/tests/services/usage_settings_fixture.h"

#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include "libvelkad/services/zomra_json.h"

#include <QJsonDocument>
#include <QPointF>

#include <cmath>

namespace {

class UsageStatsTest : public velkad::test::UserSettingsTest {
protected:
    void SetUp() override
    {
        UserSettingsTest::SetUp();
        zomra::serviceParam()->param() = zomra::Param("site", velkad::test::tempDir());
    }
    zomra::Param& param() { return zomra::serviceParam()->param(); }
};

} // namespace

TEST_F(UsageStatsTest, SessionIdAndStatus)
{
    velkad::UsageStats stats;
    EXPECT_EQ(stats.sessionId().size(), 36);
    EXPECT_EQ(stats.sessionId(), stats.sessionId().toLower());
    EXPECT_FALSE(stats.sessionId().contains('{'));
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(true, true), "success");
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(false, true), "cancelled");
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(false, false), "failure");
    EXPECT_FALSE(stats.post()); // no sender
}

TEST_F(UsageStatsTest, ResolutionsAgainstTheGsd)
{
    struct Case {
        double resolution, gsd;
        double res, ratio;
    };
    const Case cases[] = {{-2.0, 1.5, 3.0, 2.0}, {3.0, 1.5, 3.0, 2.0}};
    for (const Case& c : cases) {
        param().ortho().orthoResolution = zomra::OrthoResolution(c.resolution);
        param().ortho().meanResolution = zomra::OrthoResolution(c.gsd);
        velkad::UsageStats::Items items;
        velkad::UsageStats().addEndStep3Items(items);
        EXPECT_DOUBLE_EQ(items.value("option3_inputed_orthodsm_res").toDouble(), c.res);
        EXPECT_DOUBLE_EQ(items.value("option3_computedvsinputed_res_ratio").toDouble(), c.ratio);
    }
}

// A GSD of 0 makes the ratio infinite, which JSON cannot hold: the item is
// left out and the event stays valid JSON.
TEST_F(UsageStatsTest, ZeroGsdLeavesTheRatioOut)
{
    param().ortho().orthoResolution = zomra::OrthoResolution(3.0);
    param().ortho().meanResolution = zomra::OrthoResolution(0.0);
    param().index().indexResolution = zomra::OrthoResolution(5.0);
    velkad::UsageStats stats;
    velkad::UsageStats::Items items;
    stats.addStepItems(items, 3, true, false);
    EXPECT_DOUBLE_EQ(items.value("option3_inputed_orthodsm_res").toDouble(), 3.0);
    EXPECT_FALSE(items.contains("option3_computedvsinputed_res_ratio"));
    EXPECT_FALSE(items.contains("option3_inputed_ag_refl_computedvsinputed_gsd_ratio"));
    stats.convertToJson(items);
    const QString json = stats.getJsonItemString();
    EXPECT_FALSE(QJsonDocument::fromJson(json.toUtf8()).isNull());
    EXPECT_FALSE(json.contains("inf", Qt::CaseInsensitive));
    EXPECT_FALSE(json.contains("nan", Qt::CaseInsensitive));
    EXPECT_FALSE(json.contains("null"));
}

TEST_F(UsageStatsTest, ProcessingAreaOfTheRegion)
{
    const QVector<QPointF> ccw{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    QVector<QPointF> cw(ccw.rbegin(), ccw.rend());
    QVector<QPointF> closed = ccw;
    closed << ccw.first();
    velkad::UsageStats stats;
    EXPECT_EQ(stats.computeProcessingArea(), 0.0); // no region
    ASSERT_DOUBLE_EQ(param().unitFactor(), 1.0);
    for (const QVector<QPointF>& ring : {ccw, cw, closed}) {
        param().setOutputRoi(ring);
        EXPECT_DOUBLE_EQ(stats.computeProcessingArea(), 1.0);
    }
    param().setOutputRoi({{0, 0}, {1000, 0}, {0, 0}});
    EXPECT_EQ(stats.computeProcessingArea(), 0.0);
}

TEST_F(UsageStatsTest, ResultItemsNeedASuccessfulStatus)
{
    velkad::UsageStats stats;
    velkad::UsageStats::Items items;
    stats.addResultItems(items);
    EXPECT_FALSE(items.contains("mean_gsd"));
    EXPECT_FALSE(items.contains("ortho_gsd"));
    EXPECT_TRUE(items.contains("processing_area"));
}
