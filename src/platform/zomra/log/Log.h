#pragma once
// The process log: levels, log lines, sources, sinks and the line streamer.
//
//   zomra::log_info() << "Read " << n << " images from " << path;
//   ZOMRA_LOG(zomra::log::debug) << "x = " << x;   // carries its file and line
//
// A streamer collects one line and hands it to its source when it is
// destroyed; the source passes it to every registered sink whose shouldLog()
// accepts it. Logging is safe from any thread. Nothing here writes to
// standard output; where lines end up is decided by the sinks installed.
//
// Dispatch: one process-wide mutex serialises every dispatch, so all sinks of
// all sources see lines in one global order. A sink's log() runs with that
// mutex held, on the thread that logged. A line logged from inside a sink's
// log() (directly or through a service the sink calls) is queued on that
// thread and delivered once the current line has reached every sink: no
// deadlock and no recursion. Chains of such nested lines deeper than
// kMaxNestedLogDepth are dropped, so a sink that logs for every line it
// receives cannot spin for ever. A sink's log() must not wait for another
// thread that may itself be logging. An exception thrown by a sink is
// swallowed; the line still reaches the other sinks.
//
// Lines logged to a source without sinks are dropped.

#include <zomra/PlatformExport.h>

#include <QMetaType>
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace zomra::log {

// One byte, compared as an unsigned number: higher is more severe.
enum level : uint8_t {
    trace = 1,
    debug = 2,
    info = 3,
    ui = 4,
    processing = 5,
    warning = 6,
    error = 7,
};

// Position in the sources a line comes from. An empty file with line -1
// means "no position".
struct ZOMRA_PLATFORM_EXPORT FileAndLine
{
    FileAndLine(QString file = {}, int line = -1) : file(std::move(file)), line(line) {}

    QString file;
    int line;
};

// One log line, as the sinks receive it. A plain copyable value.
struct ZOMRA_PLATFORM_EXPORT LogLine
{
    zomra::log::level level = zomra::log::info;
    QString message;
    FileAndLine where;
    QString tag;
    // Local time at which the line was emitted; msec holds the milliseconds
    // (0..999) that std::tm cannot carry.
    std::tm time{};
    int msec = 0;
};

// Nested lines (logged from inside a sink) deeper than this are dropped.
constexpr int kMaxNestedLogDepth = 16;

class LogSource;

// Base of every log destination. Sinks are never owned by a source.
//
// A sink leaves every source it was added to when it is destroyed. The base
// destructor does that too late for a sink that may receive lines from other
// threads: by then the derived part is gone while another thread could be
// inside log(). Such sinks call detachFromSources() first in their own
// destructor; it waits for an in-flight dispatch.
class ZOMRA_PLATFORM_EXPORT LogSink
{
public:
    LogSink();
    virtual ~LogSink();

    // Receives one line; called with the dispatch mutex held (see above).
    virtual void log(const LogLine& line) = 0;
    // Whether log() should receive this line. The default tests the level
    // range set by setLevelRange() (default: every level).
    virtual bool shouldLog(const LogLine& line) const;

    // Accept levels min..max inclusive (compared as unsigned bytes). Thread-safe.
    void setLevelRange(level min, level max);

    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

protected:
    // Removes this sink from every source it belongs to. Waits for a dispatch
    // running on another thread; safe from inside a dispatch on this thread.
    void detachFromSources();

private:
    friend class LogSource;

    std::atomic<std::uint16_t> m_range; // low byte: min level, high byte: max level
    std::vector<LogSource*> m_sources; // guarded by the dispatch mutex
};

// A log: a set of sinks that receive the lines streamed into it.
// All members are thread-safe.
class ZOMRA_PLATFORM_EXPORT LogSource
{
public:
    LogSource();
    // Leaves every sink it holds. Nothing may log to a source being destroyed.
    ~LogSource();

    // Adds a sink (not owned). Null and already present sinks are ignored.
    void addSink(LogSink* sink);
    // Removes a sink; waits until a dispatch in progress on another thread
    // has finished, so the sink may be destroyed as soon as this returns.
    void removeSink(LogSink* sink);

    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

private:
    friend class LogSink;
    friend class LogStreamer;

    // The *Locked members run with the dispatch mutex held.
    void emitLine(LogLine&& line);
    void deliverLocked(const LogLine& line);
    void addLocked(LogSink* sink);
    void removeLocked(LogSink* sink);
    bool dropLocked(LogSink* sink); // this side only; false when absent

    std::vector<LogSink*> m_sinks; // guarded by the dispatch mutex; null = removed while delivering
    bool m_delivering = false;
    bool m_hasHoles = false;
    std::atomic<int> m_sinkCount{0}; // lets a line without sinks skip the mutex
};

// The process log. Never destroyed, so logging stays valid during exit.
ZOMRA_PLATFORM_EXPORT LogSource& defaultLogSource();
// defaultLogSource().addSink(sink) / removeSink(sink).
ZOMRA_PLATFORM_EXPORT void addSink(LogSink* sink);
ZOMRA_PLATFORM_EXPORT void removeSink(LogSink* sink);

// Collects one line and emits it from its destructor. Values are appended
// without separators:
// - text: const char* (UTF-8; null appends nothing), std::string (UTF-8),
//   QString, char;
// - integers in decimal (also signed/unsigned char and `level`);
// - floating point in the default stream form (six significant digits);
// - bool as 1 or 0; pointers as their address in hexadecimal;
// - a FileAndLine sets the line's position instead of adding text;
// - Eigen dense objects with <zomra/log/LogEigen.h>.
// Other types stream through a free
//   LogStreamer& operator<<(LogStreamer&, const T&)
// in their own namespace or in zomra::log; it works on a temporary streamer too.
class ZOMRA_PLATFORM_EXPORT LogStreamer
{
public:
    LogStreamer(LogSource& source, level lvl, const QString& tag = {}, const FileAndLine& where = {});
    // A moved-from streamer emits nothing.
    LogStreamer(LogStreamer&& other) noexcept;
    ~LogStreamer();

    LogStreamer(const LogStreamer&) = delete;
    LogStreamer& operator=(const LogStreamer&) = delete;
    LogStreamer& operator=(LogStreamer&&) = delete;

    LogStreamer& operator<<(const char* text);
    LogStreamer& operator<<(const std::string& text);
    LogStreamer& operator<<(const QString& text);
    LogStreamer& operator<<(char c);
    LogStreamer& operator<<(bool value);
    LogStreamer& operator<<(signed char value);
    LogStreamer& operator<<(unsigned char value);
    LogStreamer& operator<<(short value);
    LogStreamer& operator<<(unsigned short value);
    LogStreamer& operator<<(int value);
    LogStreamer& operator<<(unsigned int value);
    LogStreamer& operator<<(long value);
    LogStreamer& operator<<(unsigned long value);
    LogStreamer& operator<<(long long value);
    LogStreamer& operator<<(unsigned long long value);
    LogStreamer& operator<<(float value);
    LogStreamer& operator<<(double value);
    LogStreamer& operator<<(long double value);
    LogStreamer& operator<<(const void* pointer);
    LogStreamer& operator<<(const FileAndLine& where);

private:
    LogSource* m_source;
    level m_level;
    QString m_tag;
    FileAndLine m_where;
    QString m_message;
};

// Lets every lvalue operator<< above, and those defined for other types, be
// used on the temporary that the shorthands return.
template <class T>
LogStreamer& operator<<(LogStreamer&& streamer, const T& value)
{
    return streamer << value;
}

// Registers LogLine with Qt's meta-type system under "zomra::log::LogLine"
// so it can travel through queued signals. Idempotent; thread-safe.
ZOMRA_PLATFORM_EXPORT void registerLogMetaTypes();

} // namespace zomra::log

namespace zomra {

// Streamers on the default source at each level, with no tag and no position.
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_trace();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_debug();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_info();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_ui();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_processing();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_warning();
ZOMRA_PLATFORM_EXPORT log::LogStreamer log_error();

} // namespace zomra

// A streamer on the default source at `lvl` (a zomra::log::level), with no
// tag, whose line carries the file and line it is written at.
#define ZOMRA_LOG(lvl)                                                                                                 \
    ::zomra::log::LogStreamer(::zomra::log::defaultLogSource(), (lvl), QString(),                                      \
                              ::zomra::log::FileAndLine(QStringLiteral(__FILE__), __LINE__))

Q_DECLARE_METATYPE(zomra::log::LogLine)
