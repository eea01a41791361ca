#pragma once
// Renders log lines as text following a pattern.

#include <zomra/PlatformExport.h>

#include <zomra/log/Log.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra::log {

// A pattern is literal text with tokens:
//   %Datetime%  local time of the line, "yyyy-MM-dd hh:mm:ss.zzz"
//   %Ram%       resident memory of the process at formatting, "<MB>MB"
//               ("?MB" when /proc cannot tell)
//   %Cpu%       CPU share of the process since the previous line this
//               formatter rendered (since its construction for the first),
//               "<n>%CPU"; every busy core adds 100
//   %Level%     "Trace", "Debug", "Info", "UI", "Processing", "Warning",
//               "Error" (the number for any other value)
//   %Message%   the message
//   %Tag%       the tag
//   %File%, %Line%  the position; %Line% is empty when the line is negative
// Any other text, an unknown %Name% included, is copied unchanged.
//
// format() is thread-safe. A copy starts its own CPU measurement.
class ZOMRA_PLATFORM_EXPORT LogLineFormatter
{
public:
    explicit LogLineFormatter(QString pattern);
    LogLineFormatter(const LogLineFormatter& other);
    LogLineFormatter& operator=(const LogLineFormatter& other);
    ~LogLineFormatter();

    QString format(const LogLine& line) const;

    // "[%Datetime%][%Ram%][%Cpu%][%Level%]: %Message%", the standard line.
    static QString standardPattern();

private:
    enum class Token : std::uint8_t { Text, Datetime, Ram, Cpu, Level, Message, Tag, File, Line };
    struct Segment
    {
        Token token;
        QString text; // Text segments only
    };
    struct CpuClock;

    QString m_pattern;
    std::vector<Segment> m_segments;
    std::unique_ptr<CpuClock> m_cpu; // never null
};

} // namespace zomra::log
