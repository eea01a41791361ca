#pragma once
// The lines of the process log as "<level>:<text>", for tests that match a
// level and a text in one string.

#include <velkad/test/LogCapture.h>

#include <QStringList>

namespace velkad::test {

class LogLineRecorder : public LogCapture {
public:
    // Lines as "<level>:<text>", in the order logged.
    QStringList lines() const
    {
        QStringList out;
        for (const zomra::log::LogLine& line : LogCapture::lines())
            out << QString::number(int(line.level)) + ":" + line.message;
        return out;
    }
    bool contains(const QString& text) const
    {
        for (const QString& l : lines())
            if (l.contains(text))
                return true;
        return false;
    }
};

} // namespace velkad::test
