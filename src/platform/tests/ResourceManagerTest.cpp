#include <velkad/test/TestSupport.h>

#include <zomra/framework/ResourceManager.h>

#include <string>

namespace {

using zomra::RecursiveResource;

// Keeps its count outside the object, as a manager of a process-wide
// resource does, and records every acquire (+) and release (-).
class RecordingManager : public zomra::ResourceManager {
public:
    int count() const override { return held; }
    void setCount(int n) override { held = n; }
    void acquire() override { events += '+'; }
    void release() override { events += '-'; }

    int held = 0;
    std::string events;
};

TEST(Resource, NestedHoldersAcquireOnceAndReleaseAfterTheLast)
{
    RecordingManager manager;
    {
        RecursiveResource outer(manager);
        {
            RecursiveResource inner(manager);
            EXPECT_EQ(manager.held, 2);
        }
        EXPECT_EQ(manager.held, 1);
        EXPECT_EQ(manager.events, "+");
    }
    EXPECT_EQ(manager.held, 0);
    EXPECT_EQ(manager.events, "+-");

    // The base manager keeps the count itself.
    zomra::ResourceManager plain;
    {
        RecursiveResource a(plain);
        RecursiveResource b(plain);
        EXPECT_EQ(plain.count(), 2);
    }
    EXPECT_EQ(plain.count(), 0);
}

TEST(Resource, TemporaryReleaseDropsEveryHoldAndRestoresThem)
{
    RecordingManager manager;
    {
        RecursiveResource outer(manager);
        RecursiveResource inner(manager);
        {
            RecursiveResource::TemporaryRelease pause(manager);
            EXPECT_EQ(manager.held, 0);
            EXPECT_EQ(manager.events, "+-");
            {
                RecursiveResource::TemporaryRelease nested(manager); // nothing held: no effect
                EXPECT_EQ(manager.events, "+-");
            }
            {
                RecursiveResource during(manager); // e.g. a long call made from a dialog
                EXPECT_EQ(manager.held, 1);
            }
            EXPECT_EQ(manager.events, "+-+-");
            EXPECT_EQ(manager.held, 0);
        }
        EXPECT_EQ(manager.held, 2);
        EXPECT_EQ(manager.events, "+-+-+");
    }
    EXPECT_EQ(manager.held, 0);
    EXPECT_EQ(manager.events, "+-+-+-");

    // Without any holder a temporary release does nothing at all.
    RecordingManager idle;
    { RecursiveResource::TemporaryRelease pause(idle); }
    EXPECT_EQ(idle.events, "");
    EXPECT_EQ(idle.held, 0);
}

} // namespace
