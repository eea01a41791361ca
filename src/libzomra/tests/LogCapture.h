#pragma once
// Captures the lines of the process log while it lives.

#include <zomra/log/Log.h>

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace zomra::test {

class LogCapture : public log::LogSink {
public:
    LogCapture() { log::addSink(this); }
    ~LogCapture() override { log::removeSink(this); }
    void log(const log::LogLine& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // True when a line of this level with exactly this message was logged.
    bool has(log::level level, const QString& message) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& l : m_lines)
            if (l.level == level && l.message == message)
                return true;
        return false;
    }

    // The messages of every line of this level, in the order logged.
    QStringList messages(log::level level) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const auto& l : m_lines)
            if (l.level == level)
                out << l.message;
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<log::LogLine> m_lines;
};

} // namespace zomra::test
