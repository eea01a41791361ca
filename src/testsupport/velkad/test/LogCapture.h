#pragma once
// Captures the lines of the process log while it lives: every line, or only
// the lines of one level. Header only: the test programs that use it link the
// platform library, the test support does not.

#include <zomra/log/Log.h>

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace velkad::test {

class LogCapture : public zomra::log::LogSink {
public:
    LogCapture() { zomra::log::addSink(this); }
    // Keeps only the lines of `only`.
    explicit LogCapture(zomra::log::level only)
    {
        setLevelRange(only, only);
        zomra::log::addSink(this);
    }
    ~LogCapture() override { zomra::log::removeSink(this); }
    void log(const zomra::log::LogLine& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }

    // How many lines of this level with exactly this message were logged.
    int count(zomra::log::level level, const QString& message) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& l : m_lines)
            if (l.level == level && l.message == message)
                ++n;
        return n;
    }
    bool has(zomra::log::level level, const QString& message) const { return count(level, message) > 0; }

    // How many lines of this level or a more severe one were logged.
    int atLeast(zomra::log::level level) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& l : m_lines)
            if (l.level >= level)
                ++n;
        return n;
    }

    // True when a line of this level contains `part`.
    bool hasPart(zomra::log::level level, const QString& part) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& l : m_lines)
            if (l.level == level && l.message.contains(part))
                return true;
        return false;
    }

    // The messages of every line of this level, in the order logged.
    QStringList messages(zomra::log::level level) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const auto& l : m_lines)
            if (l.level == level)
                out << l.message;
        return out;
    }

    // The messages of every captured line, in the order logged.
    QStringList messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const auto& l : m_lines)
            out << l.message;
        return out;
    }

    // A copy of every captured line.
    std::vector<zomra::log::LogLine> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<zomra::log::LogLine> m_lines;
};

} // namespace velkad::test
