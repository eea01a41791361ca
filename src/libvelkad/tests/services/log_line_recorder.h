#pragma once
// Collects the lines of the process log as "<level>:<text>" for the lifetime
// of the object.

#include <zomra/log/Log.h>

#include <QStringList>

#include <mutex>

namespace velkad::test {

class LogLineRecorder : public zomra::log::LogSink {
public:
    LogLineRecorder() { zomra::log::addSink(this); }
    ~LogLineRecorder() override { zomra::log::removeSink(this); }

    void log(const zomra::log::LogLine& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << QString::number(int(line.level)) + ":" + line.message;
    }
    // Lines as "<level>:<text>".
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        for (const QString& l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace velkad::test
