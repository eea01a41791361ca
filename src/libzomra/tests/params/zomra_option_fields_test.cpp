// The field tables of the option groups: what every table must hold for
// save, load, print and template application to stay one-to-one with the
// keys, and finding fields by key and by member. (The written forms, reading,
// printing and template application are shown by the tests of each group.)

#include <gtest/gtest.h>

#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_option_fields.h"

#include <QSet>
#include <QString>

#include <stdexcept>

using namespace zomra;

namespace {

// Keys non-empty and unique within the group (a repeated key would be
// written twice and read from its first element only), each found back by
// its key; every field's member is distinct.
template <class Group>
void expectWellFormed(const char* group)
{
    const Group probe;
    QSet<QString> keys;
    QSet<const void*> members;
    for (const auto& field : Group::fields()) {
        const std::string key = field.key().toStdString();
        EXPECT_FALSE(field.key().isEmpty()) << group;
        EXPECT_FALSE(keys.contains(field.key())) << group << ": " << key;
        keys.insert(field.key());
        EXPECT_FALSE(members.contains(field.address(probe))) << group << ": " << key;
        members.insert(field.address(probe));
        EXPECT_EQ(Group::fields().find(field.key()), &field) << group << ": " << key;
    }
    EXPECT_EQ(Group::fields().find(QStringLiteral("noSuchKey")), nullptr) << group;
}

TEST(OptionFields, EveryTableHasOneFieldPerKeyAndMember)
{
    expectWellFormed<InitialParams>("initial");
    expectWellFormed<CameraProcessingOptions>("camera processing");
    expectWellFormed<DenseParams>("dense");
    expectWellFormed<OrthoParams>("ortho");
    expectWellFormed<IndexParams>("index");
    EXPECT_EQ(InitialParams::fields().element(), QStringLiteral("initial"));
    EXPECT_EQ(DenseParams::fields().element(), QStringLiteral("dense"));
    EXPECT_EQ(OrthoParams::fields().element(), QStringLiteral("ortho"));
    EXPECT_EQ(IndexParams::fields().element(), QStringLiteral("index"));
}

TEST(OptionFields, MembersFindTheirFieldsBaseMembersIncluded)
{
    EXPECT_EQ(OrthoParams::fields().of(&OrthoParams::contourBase).key(), QStringLiteral("contourBase"));
    EXPECT_EQ(OrthoParams::fields().of(&OrthoParams::meanResolution).kind(), OptionKind::Resolution);
    // A member of the embedded camera record is a field of the initial group.
    const auto& scale = InitialParams::fields().of(&InitialParams::imageScale);
    EXPECT_EQ(scale.key(), QStringLiteral("imageScale"));
    EXPECT_EQ(scale.kind(), OptionKind::Real);
    EXPECT_EQ(scale.precision(), 10);
    InitialParams p;
    p.imageScale = 0.25;
    EXPECT_FALSE(scale.isDefault(p));
    EXPECT_TRUE(InitialParams::fields().of(&InitialParams::threshHom).isExpert());
    // Members that are not stored have no field.
    EXPECT_THROW(OrthoParams::fields().of(&OrthoParams::kmlMinZoom), std::logic_error);
    EXPECT_THROW(InitialParams::fields().of(&InitialParams::saveBlocks), std::logic_error);
}

} // namespace
