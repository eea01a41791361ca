#pragma once
// A log sink that writes formatted lines to a file or to a standard stream.

#include <zomra/PlatformExport.h>

#include <zomra/log/Log.h>
#include <zomra/log/LogLineFormatter.h>

#include <QString>

#include <fstream>
#include <mutex>
#include <ostream>

namespace zomra::log {

// Writes each accepted line, formatted, as UTF-8 followed by "\n", and
// flushes after every line so nothing is lost on a crash. The default
// formatter renders LogLineFormatter::standardPattern().
//
// The sink only writes; add it to a source (log::addSink) to receive lines.
// It leaves every source when destroyed. All members are thread-safe.
class ZOMRA_PLATFORM_EXPORT OstreamLogSink : public LogSink
{
public:
    // Opens (creating if needed) the file at path in append mode. When the
    // file cannot be opened the sink stays usable and drops every line;
    // isOpen() tells.
    explicit OstreamLogSink(const QString& path);
    // Writes to stream, which must outlive the sink (e.g. std::cerr).
    explicit OstreamLogSink(std::ostream& stream);
    ~OstreamLogSink() override;

    void log(const LogLine& line) override;

    void setFormatter(LogLineFormatter formatter);
    // False only for a file that could not be opened.
    bool isOpen() const;

private:
    mutable std::mutex m_mutex;
    std::ofstream m_file;
    std::ostream* m_stream; // m_file or the caller's stream; null when the file did not open
    LogLineFormatter m_formatter;
};

} // namespace zomra::log
