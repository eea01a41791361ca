#include "zomra/log/LogLineFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace zomra::log {

namespace {

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident set size in whole MB, from /proc/self/statm ("size resident ..."
// in pages); -1 when it cannot be read.
long residentMB()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buffer[n] = '\0';
    unsigned long long sizePages = 0, residentPages = 0;
    if (std::sscanf(buffer, "%llu %llu", &sizePages, &residentPages) != 2)
        return -1;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return -1;
    return static_cast<long>(residentPages * static_cast<unsigned long long>(pageSize) / (1024ull * 1024ull));
}

QString levelText(level value)
{
    switch (value) {
    case trace: return QStringLiteral("Trace");
    case debug: return QStringLiteral("Debug");
    case info: return QStringLiteral("Info");
    case ui: return QStringLiteral("UI");
    case processing: return QStringLiteral("Processing");
    case warning: return QStringLiteral("Warning");
    case error: return QStringLiteral("Error");
    }
    return QString::number(static_cast<unsigned>(value));
}

QString datetimeText(const std::tm& t, int msec)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                msec < 0 ? 0 : (msec > 999 ? 999 : msec));
    return QString::fromLatin1(buffer, n < 0 ? 0 : std::min(n, static_cast<int>(sizeof buffer) - 1));
}

} // namespace

struct LogLineFormatter::CpuClock
{
    CpuClock() : processSeconds(seconds(CLOCK_PROCESS_CPUTIME_ID)), wallSeconds(seconds(CLOCK_MONOTONIC)) {}

    // Percent of one core used by the process since the previous call.
    long sharePercent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        const double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wall = seconds(CLOCK_MONOTONIC);
        const double used = process - processSeconds;
        const double elapsed = wall - wallSeconds;
        processSeconds = process;
        wallSeconds = wall;
        if (!(elapsed > 0.0) || !(used > 0.0))
            return 0;
        return std::lround(100.0 * used / elapsed);
    }

    std::mutex mutex;
    double processSeconds;
    double wallSeconds;
};

LogLineFormatter::LogLineFormatter(QString pattern) : m_pattern(std::move(pattern)), m_cpu(new CpuClock)
{
    static const struct
    {
        const char* name;
        Token token;
    } names[] = {
        {"%Datetime%", Token::Datetime}, {"%Ram%", Token::Ram},   {"%Cpu%", Token::Cpu},
        {"%Level%", Token::Level},       {"%Message%", Token::Message}, {"%Tag%", Token::Tag},
        {"%File%", Token::File},         {"%Line%", Token::Line},
    };
    QString text;
    int i = 0;
    while (i < m_pattern.size()) {
        bool matched = false;
        if (m_pattern.at(i) == QLatin1Char('%')) {
            for (const auto& name : names) {
                const QLatin1String token(name.name);
                if (QStringRef(&m_pattern, i, std::min(token.size(), m_pattern.size() - i)) == token) {
                    if (!text.isEmpty())
                        m_segments.push_back({Token::Text, text});
                    text.clear();
                    m_segments.push_back({name.token, {}});
                    i += token.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            text.append(m_pattern.at(i++));
    }
    if (!text.isEmpty())
        m_segments.push_back({Token::Text, text});
}

LogLineFormatter::LogLineFormatter(const LogLineFormatter& other)
    : m_pattern(other.m_pattern), m_segments(other.m_segments), m_cpu(new CpuClock)
{
}

LogLineFormatter& LogLineFormatter::operator=(const LogLineFormatter& other)
{
    if (this != &other) {
        m_pattern = other.m_pattern;
        m_segments = other.m_segments;
        m_cpu.reset(new CpuClock);
    }
    return *this;
}

LogLineFormatter::~LogLineFormatter() = default;

QString LogLineFormatter::standardPattern()
{
    return QStringLiteral("[%Datetime%][%Ram%][%Cpu%][%Level%]: %Message%");
}

QString LogLineFormatter::format(const LogLine& line) const
{
    QString out;
    out.reserve(line.message.size() + 64);
    for (const Segment& segment : m_segments) {
        switch (segment.token) {
        case Token::Text: out += segment.text; break;
        case Token::Datetime: out += datetimeText(line.time, line.msec); break;
        case Token::Ram: {
            const long mb = residentMB();
            out += mb < 0 ? QStringLiteral("?") : QString::number(mb);
            out += QLatin1String("MB");
            break;
        }
        case Token::Cpu:
            out += QString::number(m_cpu->sharePercent());
            out += QLatin1String("%CPU");
            break;
        case Token::Level: out += levelText(line.level); break;
        case Token::Message: out += line.message; break;
        case Token::Tag: out += line.tag; break;
        case Token::File: out += line.where.file; break;
        case Token::Line:
            if (line.where.line >= 0)
                out += QString::number(line.where.line);
            break;
        }
    }
    return out;
}

} // namespace zomra::log
