#include "zomra/log/Log.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <mutex>
#include <time.h>

namespace zomra::log {

namespace {

std::mutex& dispatchMutex()
{
    // Never destroyed: lines may still be logged while static objects of
    // other libraries are being torn down.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

struct PendingLine
{
    LogSource* source;
    LogLine line;
    int depth;
};

// Non-null exactly while this thread runs a dispatch, and so holds
// dispatchMutex(); lines logged meanwhile are queued there. Plain pointers on
// purpose: trivially destructible thread-locals stay usable while the
// thread's other thread-locals are destroyed.
thread_local std::deque<PendingLine>* t_pending = nullptr;
// Nesting depth of the line being delivered on this thread.
thread_local int t_depth = 0;

// Runs f with the dispatch mutex held; a thread inside a dispatch already
// holds it and must not lock again.
template <class F>
void withDispatchLock(F&& f)
{
    if (t_pending) {
        f();
        return;
    }
    std::lock_guard<std::mutex> lock(dispatchMutex());
    f();
}

void stamp(LogLine& line)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &line.time);
    line.msec = static_cast<int>(now.tv_nsec / 1000000);
}

std::uint16_t packRange(unsigned min, unsigned max)
{
    return static_cast<std::uint16_t>((min & 0xffu) | (max & 0xffu) << 8);
}

void appendAscii(QString& out, const char* begin, const char* end)
{
    out.append(QLatin1String(begin, static_cast<int>(end - begin)));
}

template <class T>
void appendInteger(QString& out, T value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendAscii(out, buffer, result.ptr);
}

template <class T>
void appendFloating(QString& out, T value)
{
    // General form with six significant digits: what a default std::ostream
    // prints, but independent of the C locale (Qt applications install the
    // user's locale, which may use a decimal comma).
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    appendAscii(out, buffer, result.ptr);
}

} // namespace

// ---------------------------------------------------------------- LogSink

LogSink::LogSink() : m_range(packRange(0u, 0xffu)) {}

LogSink::~LogSink()
{
    detachFromSources();
}

bool LogSink::shouldLog(const LogLine& line) const
{
    const unsigned range = m_range.load(std::memory_order_relaxed);
    const unsigned value = static_cast<std::uint8_t>(line.level);
    return value >= (range & 0xffu) && value <= (range >> 8);
}

void LogSink::setLevelRange(level min, level max)
{
    m_range.store(packRange(min, max), std::memory_order_relaxed);
}

void LogSink::detachFromSources()
{
    withDispatchLock([this] {
        std::vector<LogSource*> sources;
        sources.swap(m_sources);
        for (LogSource* source : sources)
            source->dropLocked(this);
    });
}

// -------------------------------------------------------------- LogSource

LogSource::LogSource() = default;

LogSource::~LogSource()
{
    withDispatchLock([this] {
        for (LogSink* sink : m_sinks) {
            if (sink)
                sink->m_sources.erase(std::remove(sink->m_sources.begin(), sink->m_sources.end(), this),
                                      sink->m_sources.end());
        }
        m_sinks.clear();
        m_sinkCount = 0;
        if (t_pending) {
            t_pending->erase(std::remove_if(t_pending->begin(), t_pending->end(),
                                            [this](const PendingLine& p) { return p.source == this; }),
                             t_pending->end());
        }
    });
}

void LogSource::addSink(LogSink* sink)
{
    if (sink)
        withDispatchLock([&] { addLocked(sink); });
}

void LogSource::removeSink(LogSink* sink)
{
    if (sink)
        withDispatchLock([&] { removeLocked(sink); });
}

void LogSource::addLocked(LogSink* sink)
{
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
        return;
    m_sinks.push_back(sink);
    sink->m_sources.push_back(this);
    ++m_sinkCount;
}

void LogSource::removeLocked(LogSink* sink)
{
    if (dropLocked(sink))
        sink->m_sources.erase(std::remove(sink->m_sources.begin(), sink->m_sources.end(), this),
                              sink->m_sources.end());
}

bool LogSource::dropLocked(LogSink* sink)
{
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it == m_sinks.end())
        return false;
    // While this source is delivering, its loop indexes m_sinks: leave a hole
    // and compact when the loop is done.
    if (m_delivering) {
        *it = nullptr;
        m_hasHoles = true;
    } else {
        m_sinks.erase(it);
    }
    --m_sinkCount;
    return true;
}

void LogSource::emitLine(LogLine&& line)
{
    if (t_pending) {
        // Logged from inside a sink: deliver after the current line.
        if (t_depth >= kMaxNestedLogDepth)
            return;
        stamp(line);
        t_pending->push_back(PendingLine{this, std::move(line), t_depth + 1});
        return;
    }
    if (m_sinkCount.load() == 0)
        return;

    std::lock_guard<std::mutex> lock(dispatchMutex());
    // Stamped under the lock, so times never go backwards in a sink.
    stamp(line);
    std::deque<PendingLine> pending;
    struct Reset
    {
        ~Reset()
        {
            t_pending = nullptr;
            t_depth = 0;
        }
    } reset;
    t_pending = &pending;
    t_depth = 0;
    deliverLocked(line);
    while (!pending.empty()) {
        PendingLine next = std::move(pending.front());
        pending.pop_front();
        t_depth = next.depth;
        next.source->deliverLocked(next.line);
    }
}

void LogSource::deliverLocked(const LogLine& line)
{
    m_delivering = true;
    // Sinks added meanwhile receive the next line, not this one.
    const size_t count = m_sinks.size();
    for (size_t i = 0; i < count; ++i) {
        LogSink* sink = m_sinks[i];
        if (!sink)
            continue;
        try {
            if (sink->shouldLog(line))
                sink->log(line);
        } catch (...) {
            // A failing sink must neither keep the line from the others nor
            // let an exception out of a streamer's destructor.
        }
    }
    m_delivering = false;
    if (m_hasHoles) {
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), nullptr), m_sinks.end());
        m_hasHoles = false;
    }
}

LogSource& defaultLogSource()
{
    static LogSource* source = new LogSource;
    return *source;
}

void addSink(LogSink* sink)
{
    defaultLogSource().addSink(sink);
}

void removeSink(LogSink* sink)
{
    defaultLogSource().removeSink(sink);
}

// ------------------------------------------------------------ LogStreamer

LogStreamer::LogStreamer(LogSource& source, level lvl, const QString& tag, const FileAndLine& where)
    : m_source(&source), m_level(lvl), m_tag(tag), m_where(where)
{
}

LogStreamer::LogStreamer(LogStreamer&& other) noexcept
    : m_source(other.m_source),
      m_level(other.m_level),
      m_tag(std::move(other.m_tag)),
      m_where(std::move(other.m_where)),
      m_message(std::move(other.m_message))
{
    other.m_source = nullptr;
}

LogStreamer::~LogStreamer()
{
    if (!m_source)
        return;
    try {
        LogLine line;
        line.level = m_level;
        line.message = std::move(m_message);
        line.where = std::move(m_where);
        line.tag = std::move(m_tag);
        m_source->emitLine(std::move(line));
    } catch (...) {
        // Out of memory while logging: the line is lost, the program goes on.
    }
}

LogStreamer& LogStreamer::operator<<(const char* text)
{
    if (text)
        m_message.append(QString::fromUtf8(text));
    return *this;
}

LogStreamer& LogStreamer::operator<<(const std::string& text)
{
    m_message.append(QString::fromStdString(text));
    return *this;
}

LogStreamer& LogStreamer::operator<<(const QString& text)
{
    m_message.append(text);
    return *this;
}

LogStreamer& LogStreamer::operator<<(char c)
{
    m_message.append(QLatin1Char(c));
    return *this;
}

LogStreamer& LogStreamer::operator<<(bool value)
{
    m_message.append(QLatin1Char(value ? '1' : '0'));
    return *this;
}

LogStreamer& LogStreamer::operator<<(signed char value)
{
    appendInteger(m_message, static_cast<int>(value));
    return *this;
}

LogStreamer& LogStreamer::operator<<(unsigned char value)
{
    appendInteger(m_message, static_cast<unsigned>(value));
    return *this;
}

LogStreamer& LogStreamer::operator<<(short value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(unsigned short value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(int value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(unsigned int value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(long value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(unsigned long value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(long long value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(unsigned long long value)
{
    appendInteger(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(float value)
{
    appendFloating(m_message, static_cast<double>(value));
    return *this;
}

LogStreamer& LogStreamer::operator<<(double value)
{
    appendFloating(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(long double value)
{
    appendFloating(m_message, value);
    return *this;
}

LogStreamer& LogStreamer::operator<<(const void* pointer)
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    if (address == 0) {
        m_message.append(QLatin1Char('0'));
        return *this;
    }
    char buffer[2 + 2 * sizeof address];
    buffer[0] = '0';
    buffer[1] = 'x';
    const auto result = std::to_chars(buffer + 2, buffer + sizeof buffer, address, 16);
    appendAscii(m_message, buffer, result.ptr);
    return *this;
}

LogStreamer& LogStreamer::operator<<(const FileAndLine& where)
{
    m_where = where;
    return *this;
}

void registerLogMetaTypes()
{
    qRegisterMetaType<LogLine>("zomra::log::LogLine");
}

} // namespace zomra::log

namespace zomra {

log::LogStreamer log_trace()
{
    return log::LogStreamer(log::defaultLogSource(), log::trace);
}

log::LogStreamer log_debug()
{
    return log::LogStreamer(log::defaultLogSource(), log::debug);
}

log::LogStreamer log_info()
{
    return log::LogStreamer(log::defaultLogSource(), log::info);
}

log::LogStreamer log_ui()
{
    return log::LogStreamer(log::defaultLogSource(), log::ui);
}

log::LogStreamer log_processing()
{
    return log::LogStreamer(log::defaultLogSource(), log::processing);
}

log::LogStreamer log_warning()
{
    return log::LogStreamer(log::defaultLogSource(), log::warning);
}

log::LogStreamer log_error()
{
    return log::LogStreamer(log::defaultLogSource(), log::error);
}

} // namespace zomra
