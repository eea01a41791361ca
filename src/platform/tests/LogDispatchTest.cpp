#include <gtest/gtest.h>

#include <zomra/log/Log.h>

#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace zomra::log;

// Keeps every line it receives; onLog, when set, runs inside log().
class RecordingSink : public LogSink
{
public:
    ~RecordingSink() override { detachFromSources(); }

    void log(const LogLine& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        if (onLog)
            onLog(line);
    }

    std::vector<LogLine> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    QStringList messages() const
    {
        QStringList out;
        for (const LogLine& line : lines())
            out << line.message;
        return out;
    }

    std::function<void(const LogLine&)> onLog;

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

class ThrowingSink : public LogSink
{
public:
    void log(const LogLine&) override { throw std::runtime_error("sink failure"); }
};

std::vector<int> levelsOf(const RecordingSink& sink)
{
    std::vector<int> out;
    for (const LogLine& line : sink.lines())
        out.push_back(line.level);
    return out;
}

TEST(LogDispatch, ShorthandsLogOnTheDefaultSourceAtTheirLevel)
{
    RecordingSink sink;
    addSink(&sink);
    // The stamp comes from the fine real-time clock; std::time may read a
    // coarser clock that lags it across a second boundary.
    const std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    zomra::log_trace() << "m";
    zomra::log_debug() << "m";
    zomra::log_info() << "m";
    zomra::log_ui() << "m";
    zomra::log_processing() << "m";
    zomra::log_warning() << "m";
    zomra::log_error() << "m";
    zomra::log_info() << FileAndLine("Reader.cpp", 12) << "at " << 3;
    const std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    removeSink(&sink);
    zomra::log_error() << "after removal";

    const std::vector<LogLine> lines = sink.lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(levelsOf(sink), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 3}));
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i].message, "m");
        EXPECT_TRUE(lines[i].tag.isEmpty());
        EXPECT_TRUE(lines[i].where.file.isEmpty());
        EXPECT_EQ(lines[i].where.line, -1);
    }
    EXPECT_EQ(lines[7].message, "at 3");
    EXPECT_EQ(lines[7].where.file, "Reader.cpp");
    EXPECT_EQ(lines[7].where.line, 12);

    // The stamp is the local time of emission.
    std::tm stamp = lines[0].time;
    const std::time_t stamped = std::mktime(&stamp);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_GE(lines[0].msec, 0);
    EXPECT_LE(lines[0].msec, 999);
}

TEST(LogDispatch, StreamerCarriesTagAndPosition)
{
    LogSource source;
    RecordingSink sink;
    source.addSink(&sink);
    LogStreamer(source, warning, "zomra_cluster_processing", FileAndLine("Cluster.cpp", 7)) << "x";
    {
        LogStreamer moved(source, error);
        moved << "moved ";
        LogStreamer target(std::move(moved));
        target << "once";
    }
    const std::vector<LogLine> lines = sink.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, warning);
    EXPECT_EQ(lines[0].tag, "zomra_cluster_processing");
    EXPECT_EQ(lines[0].where.file, "Cluster.cpp");
    EXPECT_EQ(lines[0].where.line, 7);
    EXPECT_EQ(lines[1].message, "moved once");
}

TEST(LogDispatch, PositionMacroCarriesFileAndLineToTheDefaultSource)
{
    RecordingSink sink;
    addSink(&sink);
    const int line = __LINE__ + 1;
    ZOMRA_LOG(warning) << "at " << 5;
    removeSink(&sink);

    const std::vector<LogLine> lines = sink.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, warning);
    EXPECT_EQ(lines[0].message, "at 5");
    EXPECT_TRUE(lines[0].tag.isEmpty());
    EXPECT_EQ(lines[0].where.file, QStringLiteral(__FILE__));
    EXPECT_EQ(lines[0].where.line, line);
}

TEST(LogDispatch, LevelRangeFiltersLines)
{
    struct Case
    {
        int min, max;
        std::vector<int> received;
    };
    const Case cases[] = {
        {0, 255, {1, 2, 3, 4, 5, 6, 7}}, // the default range
        {warning, error, {6, 7}},
        {info, processing, {3, 4, 5}},
        {error, error, {7}},
        {trace, trace, {1}},
        {error, info, {}},
    };
    for (const Case& c : cases) {
        LogSource source;
        RecordingSink sink;
        if (c.min != 0 || c.max != 255)
            sink.setLevelRange(level(c.min), level(c.max));
        source.addSink(&sink);
        for (int l = trace; l <= error; ++l)
            LogStreamer(source, level(l)) << "x";
        EXPECT_EQ(levelsOf(sink), c.received) << "range " << c.min << ".." << c.max;
    }
}

TEST(LogDispatch, LinesWithoutSinkAreDropped)
{
    LogSource source;
    RecordingSink sink;
    LogStreamer(source, error) << "lost";
    source.addSink(&sink);
    source.addSink(&sink); // a second add changes nothing
    LogStreamer(source, error) << "kept";
    source.removeSink(&sink);
    LogStreamer(source, error) << "gone";
    EXPECT_EQ(sink.messages(), QStringList{"kept"});
}

TEST(LogDispatch, SinkLeavesEverySourceWhenDestroyed)
{
    LogSource a;
    LogSource b;
    RecordingSink witness;
    a.addSink(&witness);
    b.addSink(&witness);
    {
        RecordingSink sink;
        a.addSink(&sink);
        b.addSink(&sink);
        LogStreamer(a, info) << "1";
        EXPECT_EQ(sink.messages(), QStringList{"1"});
    }
    // With the destroyed sink still registered these would touch freed memory.
    LogStreamer(a, info) << "2";
    LogStreamer(b, info) << "3";
    EXPECT_EQ(witness.messages(), (QStringList{"1", "2", "3"}));

    // The other way round: a source destroyed before its sink.
    RecordingSink survivor;
    {
        LogSource shortLived;
        shortLived.addSink(&survivor);
    }
    b.addSink(&survivor);
    LogStreamer(b, info) << "4";
    EXPECT_EQ(survivor.messages(), QStringList{"4"});
}

TEST(LogDispatch, ConcurrentLinesArriveWholeAndOnce)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    LogSource source;
    RecordingSink sink;
    source.addSink(&sink);

    std::atomic<bool> logging{true};
    std::thread churn([&] {
        // Sinks come and go while lines are dispatched.
        while (logging) {
            RecordingSink passerBy;
            source.addSink(&passerBy);
            source.removeSink(&passerBy);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&source, t] {
            for (int i = 0; i < kLines; ++i)
                LogStreamer(source, info) << "thread " << t << " line " << i << ' ' << QString(40, QChar('a' + t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    logging = false;
    churn.join();

    const QStringList messages = sink.messages();
    ASSERT_EQ(messages.size(), kThreads * kLines);
    std::set<QString> distinct(messages.begin(), messages.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const QString& message : messages) {
        const QStringList parts = message.split(' ');
        ASSERT_EQ(parts.size(), 5) << message.toStdString();
        const int t = parts[1].toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(parts[3].toInt(), next[t]++) << "lines of one thread keep their order";
        EXPECT_EQ(parts[4], QString(40, QChar('a' + t)));
    }
}

TEST(LogDispatch, LineLoggedInsideASinkIsDeliveredAfterTheCurrentLine)
{
    LogSource source;
    LogSource other;
    RecordingSink reentrant;
    RecordingSink second;
    RecordingSink otherSink;
    source.addSink(&reentrant);
    source.addSink(&second);
    other.addSink(&otherSink);
    bool nestedWasDeferred = false;
    reentrant.onLog = [&](const LogLine& line) {
        if (line.message != "outer")
            return;
        LogStreamer(source, warning) << "inner";
        LogStreamer(other, warning) << "to other";
        zomra::log_error() << "to default";
        // Not yet delivered: neither sink has seen it.
        nestedWasDeferred = second.lines().empty();
    };
    LogStreamer(source, info) << "outer";

    EXPECT_TRUE(nestedWasDeferred);
    EXPECT_EQ(reentrant.messages(), (QStringList{"outer", "inner"}));
    EXPECT_EQ(second.messages(), (QStringList{"outer", "inner"}));
    EXPECT_EQ(otherSink.messages(), QStringList{"to other"});

    // A sink that logs for every line it receives is cut off, not spun for ever.
    LogSource echoing;
    RecordingSink echo;
    echoing.addSink(&echo);
    echo.onLog = [&](const LogLine&) { LogStreamer(echoing, debug) << "echo"; };
    LogStreamer(echoing, info) << "start";
    EXPECT_EQ(echo.lines().size(), size_t(1 + kMaxNestedLogDepth));
}

TEST(LogDispatch, SinksMayFailOrChangeTheLogWhileReceiving)
{
    LogSource source;
    ThrowingSink thrower;
    RecordingSink remover;
    auto victim = std::make_unique<RecordingSink>();
    RecordingSink last;
    source.addSink(&thrower);
    source.addSink(&remover);
    source.addSink(victim.get());
    source.addSink(&last);
    RecordingSink late;
    remover.onLog = [&](const LogLine&) {
        if (!victim)
            return;
        source.removeSink(&remover); // itself, mid-dispatch
        victim.reset();              // a sink not yet served destroys itself
        source.addSink(&late);       // joins from the next line on
    };
    LogStreamer(source, error) << "first";
    LogStreamer(source, error) << "second";

    EXPECT_EQ(remover.messages(), QStringList{"first"});
    EXPECT_EQ(last.messages(), (QStringList{"first", "second"}));
    EXPECT_EQ(late.messages(), QStringList{"second"});
}

TEST(LogDispatch, RemoveSinkWaitsForALineBeingDelivered)
{
    LogSource source;
    RecordingSink sink;
    std::atomic<bool> entered{false};
    std::atomic<bool> removing{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> removedDuringDelivery{false};
    sink.onLog = [&](const LogLine&) {
        entered = true;
        while (!removing)
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            if (removed)
                removedDuringDelivery = true;
            std::this_thread::yield();
        }
    };
    source.addSink(&sink);
    std::thread logger([&] { LogStreamer(source, info) << "slow"; });
    while (!entered)
        std::this_thread::yield();
    std::thread remover([&] {
        removing = true;
        source.removeSink(&sink);
        removed = true;
    });
    logger.join();
    remover.join();
    EXPECT_FALSE(removedDuringDelivery);
    LogStreamer(source, info) << "after";
    EXPECT_EQ(sink.messages(), QStringList{"slow"});
}

TEST(LogDispatch, LogLineTravelsInAQVariant)
{
    registerLogMetaTypes();
    registerLogMetaTypes();
    EXPECT_EQ(QMetaType::type("zomra::log::LogLine"), qMetaTypeId<LogLine>());
    LogLine line;
    line.level = processing;
    line.message = "m";
    const LogLine back = QVariant::fromValue(line).value<LogLine>();
    EXPECT_EQ(back.level, processing);
    EXPECT_EQ(back.message, "m");
}

} // namespace
