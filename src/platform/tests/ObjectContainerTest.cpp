#include <zomra/model/ObjectContainer.h>
#include <zomra/model/UserObject.h>

#include <gtest/gtest.h>

#include <utility>

using namespace zomra;

namespace {

std::vector<ObjectContainer::Id> ids(const ObjectContainer& c)
{
    std::vector<ObjectContainer::Id> out;
    for (const auto& [id, object] : c)
        out.push_back(id);
    return out;
}

std::vector<QString> names(const ObjectContainer& c)
{
    std::vector<QString> out;
    for (const auto& e : c.byInsertionOrder())
        out.push_back(e.second->name());
    return out;
}

} // namespace

TEST(UserObjectContainer, IdsStartAtOneAndAreNeverReused)
{
    ObjectContainer c;
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.add(std::make_shared<Scale>("a")), 1u);
    EXPECT_EQ(c.add(std::make_shared<Scale>("b")), 2u);
    EXPECT_EQ(c.add(std::make_shared<Scale>("c")), 3u);
    EXPECT_TRUE(c.remove(3));
    EXPECT_EQ(c.add(std::make_shared<Scale>("d")), 4u); // not 3 again
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.add(std::make_shared<Scale>("e")), 5u); // not after clear either
    EXPECT_FALSE(c.has(1));
    EXPECT_TRUE(c.has(5));
}

TEST(UserObjectContainer, InsertionOrderIsKeptByUpdatesRemovalsAndCopies)
{
    ObjectContainer c;
    for (const char* n : {"a", "b", "c", "d"})
        c.add(std::make_shared<PointGroup>(n));
    EXPECT_TRUE(c.update(2, std::make_shared<Linestrip>("B")));
    EXPECT_TRUE(c.remove(3));
    const auto e = c.add(std::make_shared<ClippingBox>("e"));

    const ObjectContainer copy = c;
    ObjectContainer assigned;
    assigned.add(std::make_shared<Scale>("z"));
    assigned = c;
    for (const ObjectContainer* x : {&std::as_const(c), &copy, &std::as_const(assigned)}) {
        EXPECT_EQ(ids(*x), (std::vector<ObjectContainer::Id>{1, 2, 4, e}));
        EXPECT_EQ(names(*x), (std::vector<QString>{"a", "B", "d", "e"}));
    }
    EXPECT_EQ(copy.findObject(2), c.findObject(2)); // same shared objects
    ObjectContainer grown = copy;
    EXPECT_EQ(grown.add(std::make_shared<Scale>("f")), e + 1); // the copy continues the counter
}

TEST(UserObjectContainer, FindByKind)
{
    ObjectContainer c;
    const auto s1 = c.add(std::make_shared<Scale>("s1"));
    const auto box = c.add(std::make_shared<ClippingBox>("box"));
    const auto s2 = c.add(std::make_shared<Scale>("s2"));

    ASSERT_TRUE(c.find<Scale>(s2));
    EXPECT_EQ(c.find<Scale>(s2)->name(), "s2");
    EXPECT_FALSE(c.find<Orientation>(s2)); // another kind
    EXPECT_FALSE(c.find<Scale>(box));
    EXPECT_FALSE(c.find<Scale>(99)); // unknown id
    EXPECT_TRUE(c.find<UserObject>(box));
    EXPECT_FALSE(c.findObject(99));

    ASSERT_TRUE(c.find<Scale>());
    EXPECT_EQ(c.find<Scale>()->name(), "s1"); // first of the kind
    EXPECT_FALSE(c.find<PointGroup>());

    const auto scales = c.findAll<Scale>();
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_EQ(scales[0].first, s1);
    EXPECT_EQ(scales[1].first, s2);
    EXPECT_EQ(c.findAll<UserObject>().size(), 3u);
    EXPECT_TRUE(c.findAll<CameraPath>().empty());
}

TEST(UserObjectContainer, UnknownIdsAndNullObjectsChangeNothing)
{
    ObjectContainer c;
    const auto a = c.add(std::make_shared<Scale>("a"));
    EXPECT_EQ(c.add(nullptr), 0u);
    EXPECT_FALSE(c.update(a, nullptr));
    EXPECT_FALSE(c.update(a + 1, std::make_shared<Scale>("x")));
    EXPECT_FALSE(c.remove(a + 1));
    EXPECT_FALSE(c.remove(0));
    EXPECT_EQ(c.size(), 1u);
    EXPECT_EQ(c.findObject(a)->name(), "a");
    EXPECT_EQ(c.add(std::make_shared<Scale>("b")), a + 1); // the rejected add used no id
}
