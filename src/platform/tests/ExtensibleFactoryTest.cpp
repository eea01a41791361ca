#include <velkad/test/TestSupport.h>

#include <zomra/framework/ExtensibleFactory.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace factorytest {

struct IShape {
    virtual ~IShape() = default;
    virtual std::string name() const = 0;
};

struct Square : IShape {
    std::string name() const override { return "square"; }
};
struct Circle : IShape {
    std::string name() const override { return "circle"; }
};

std::unique_ptr<IShape> makeSquare() { return std::make_unique<Square>(); }
std::unique_ptr<IShape> makeCircle() { return std::make_unique<Circle>(); }

} // namespace factorytest

ZOMRA_DECLARE_FACTORY_INSTANCE(factorytest::IShape)
ZOMRA_DEFINE_FACTORY_INSTANCE(factorytest::IShape)

namespace {

using factorytest::IShape;
using Registry = zomra::ExtensibleFactory<IShape>;

std::string errorOf(const Registry& registry, const std::string& key)
{
    try {
        registry.create(key);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(Factory, CreatesByKeyAndNamesTheInterfaceWhenAKeyIsMissing)
{
    Registry registry;
    registry["Square"] = &factorytest::makeSquare;
    registry["Circle"] = &factorytest::makeSquare;
    registry["Circle"] = &factorytest::makeCircle; // a later registration replaces
    EXPECT_EQ(registry.create("Square")->name(), "square");
    EXPECT_EQ(registry.create("Circle")->name(), "circle");
    EXPECT_EQ(registry.size(), 2u);

    registry["Pending"]; // inserted, creator never assigned
    const struct {
        std::string key;
    } missing[] = {{"Hexagon"}, {"square"}, {""}, {"Pending"}};
    for (const auto& m : missing)
        EXPECT_EQ(errorOf(registry, m.key),
                  "factorytest::IShape - The type (" + m.key + ") is not registered");
}

TEST(Factory, IteratesKeysInByteOrder)
{
    Registry registry;
    for (const char* key : {"b", "ab", "a", "B", "Default", "default"})
        registry[key] = &factorytest::makeSquare;
    std::vector<std::string> keys;
    for (const auto& entry : registry)
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "Default", "a", "ab", "b", "default"}));
}

TEST(Factory, InstanceIsOneRegistryPerKind)
{
    Registry& first = zomra::extensibleFactoryInstance<IShape>();
    first["InstanceSquare"] = &factorytest::makeSquare;
    Registry& again = zomra::extensibleFactoryInstance<IShape>();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.create("InstanceSquare")->name(), "square");
    first.erase("InstanceSquare");
}

} // namespace
