#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/features/FeatureComponents.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/framework/ProgressStatusService.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

Inputs inputsOf(const QStringList& paths)
{
    Inputs inputs;
    for (const QString& p : paths) {
        InputImage image;
        image.setPath(p);
        inputs.images.push_back(image);
    }
    return inputs;
}

Param project(const QString& name, const QStringList& images, std::uint8_t descriptorType = 0)
{
    Param param(name, velkad::test::tempPath("projects"), inputsOf(images));
    param.initial().descriptorType = descriptorType;
    EXPECT_TRUE(QDir().mkpath(QFileInfo(featuresPath(param)).path()));
    return param;
}

void fill(FeatureSet& set, std::size_t i, int n)
{
    DescMat d(n, 16, DescMat::U8);
    set.points2()[i].clear();
    for (int k = 0; k < n; ++k) {
        set.points2()[i].emplace_back(float(k), float(i), 1.0f);
        d.rowU8(k)[0] = std::uint8_t(k + i);
    }
    set.descriptors()[i] = d;
    set.done(i);
}

} // namespace

TEST(FeatureManager, WritesAndReadsTheProjectFile)
{
    const Param param = project("roundtrip", {"/img/a.jpg", "/img/b.jpg"});
    FeatureManager manager(param);
    ASSERT_NE(manager.getSet(), nullptr);
    EXPECT_EQ(manager.getSet()->paths(), QStringList({"/img/a.jpg", "/img/b.jpg"}));
    fill(*manager.getSet(), 1, 5);
    ASSERT_TRUE(manager.write());

    FeatureManager again(param);
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.getSet()->size(1), 5u);
    EXPECT_EQ(again.getSet()->descriptors()[1].rowU8(4)[0], 5);

    // The components and matchers can be created by name now.
    EXPECT_NO_THROW(extensibleFactoryInstance<IFeatureDetector>().create("LDAH"));
    EXPECT_NO_THROW(extensibleFactoryInstance<IDescriptorMatcher>().create("DistFrac"));

    // Other settings: the whole read refuses, the counts are still read.
    Param floats = param;
    floats.initial().descriptorType = 1;
    FeatureManager other(floats);
    EXPECT_FALSE(other.read());
    std::vector<std::uint64_t> counts;
    EXPECT_TRUE(other.readNumberOfFeatures(counts));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{0, 5}));

    FeatureManager moved(std::move(again));
    EXPECT_EQ(again.getSet(), nullptr);
    EXPECT_EQ(moved.getSet()->size(1), 5u);
    moved.clear();
    EXPECT_EQ(moved.getSet(), nullptr);
}

TEST(FeatureManager, MissingFileOrPath)
{
    const Param param = project("missing", {"/img/a.jpg"});
    FeatureManager manager(param);
    EXPECT_FALSE(manager.read());

    const Param unnamed;
    FeatureManager noProject(unnamed);
    LogCapture log;
    EXPECT_FALSE(noProject.write());
    EXPECT_TRUE(log.hasPart(log::error, "Writing features: failed to open <> file: "));

    EXPECT_FALSE(manager.changePath({"/a", "/b"}));
    EXPECT_TRUE(manager.changePath({"/moved/a.jpg"}));
    EXPECT_EQ(manager.getSet()->paths(), QStringList{"/moved/a.jpg"});
}

TEST(FeatureManager, ReorderFollowsTheProjectImages)
{
    const Param param = project("reorder", {"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"});
    FeatureManager manager(param);
    fill(*manager.getSet(), 0, 1);
    fill(*manager.getSet(), 2, 3);
    ASSERT_TRUE(manager.write());

    // In order already: nothing is written.
    QFile::remove(featuresPath(param));
    EXPECT_TRUE(manager.reorder(param.inputs()));
    EXPECT_FALSE(QFile::exists(featuresPath(param)));

    const Inputs reversed = inputsOf({"/img/c.jpg", "/img/b.jpg", "/img/a.jpg"});
    EXPECT_TRUE(manager.reorder(reversed));
    EXPECT_EQ(manager.getSet()->paths(), QStringList({"/img/c.jpg", "/img/b.jpg", "/img/a.jpg"}));
    EXPECT_EQ(manager.getSet()->size(0), 3u);
    EXPECT_TRUE(QFile::exists(featuresPath(param)));

    LogCapture log;
    EXPECT_FALSE(manager.reorder(inputsOf({"/img/a.jpg", "/img/x.jpg", "/img/y.jpg"})));
    EXPECT_TRUE(log.has(log::error, "Sorting keypoints: could not find path </img/x.jpg>!"));
    EXPECT_EQ(manager.getSet()->paths()[0], "/img/c.jpg");
    EXPECT_TRUE(log.has(log::processing, "Analyse Keypoints."));
}

TEST(FeatureManager, MergeReadsEachProjectInOrder)
{
    const Param first = project("first", {"/img/a.jpg", "/img/b.jpg"});
    const Param second = project("second", {"/img/b.jpg", "/img/c.jpg"});
    {
        FeatureManager m1(first);
        fill(*m1.getSet(), 0, 2);
        fill(*m1.getSet(), 1, 4);
        ASSERT_TRUE(m1.write());
        FeatureManager m2(second);
        fill(*m2.getSet(), 0, 6);
        fill(*m2.getSet(), 1, 1);
        ASSERT_TRUE(m2.write());
    }
    const Param merged = project("merged", {"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"});
    FeatureManager manager(merged);

    LogCapture log;
    EXPECT_TRUE(manager.merge({}));
    EXPECT_TRUE(log.has(log::info, "Merging keypoints from 0 projects ..."));

    ASSERT_TRUE(manager.merge({first, second}));
    EXPECT_EQ(manager.getSet()->size(0), 2u);
    EXPECT_EQ(manager.getSet()->size(1), 6u); // the later project wins
    EXPECT_EQ(manager.getSet()->size(2), 1u);

    const Param floats = project("floats", {"/img/a.jpg"}, 1);
    FeatureManager fresh(merged);
    EXPECT_FALSE(fresh.merge({first, floats, second}));
    EXPECT_TRUE(log.has(log::error, "Merging keypoints: invalid project <floats>!"));
    EXPECT_EQ(fresh.getSet()->size(0), 0u); // nothing read before the check

    const Param absent = project("absent", {"/img/a.jpg"});
    EXPECT_FALSE(fresh.merge({first, absent}));
    EXPECT_TRUE(log.has(log::error, "Merging keypoints: cannot load keypoints for project <absent>!"));
    EXPECT_EQ(fresh.getSet()->size(0), 2u); // what was merged stays

    serviceProgress()->stop();
    EXPECT_FALSE(fresh.merge({second}));
    serviceProgress()->start();
}

TEST(FeatureManager, IndexOf)
{
    const std::vector<std::uint64_t> v{4, 7, 7};
    EXPECT_EQ(indexOf(v, 7u), 1u);
    EXPECT_EQ(indexOf(v, 9u), ~std::uint64_t(0));
}
