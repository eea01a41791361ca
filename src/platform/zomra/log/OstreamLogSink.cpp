#include "zomra/log/OstreamLogSink.h"

#include <QFile>

namespace zomra::log {

OstreamLogSink::OstreamLogSink(const QString& path)
    : m_stream(nullptr), m_formatter(LogLineFormatter::standardPattern())
{
    m_file.open(QFile::encodeName(path).toStdString(), std::ios::out | std::ios::app | std::ios::binary);
    if (m_file.is_open())
        m_stream = &m_file;
}

OstreamLogSink::OstreamLogSink(std::ostream& stream)
    : m_stream(&stream), m_formatter(LogLineFormatter::standardPattern())
{
}

OstreamLogSink::~OstreamLogSink()
{
    // Leave the log before the stream and formatter go away: another thread
    // may be delivering a line to this sink right now.
    detachFromSources();
}

void OstreamLogSink::log(const LogLine& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stream)
        return;
    QByteArray bytes = m_formatter.format(line).toUtf8();
    bytes.append('\n');
    // A failed write (disk full) must not silence the log for good.
    if (!*m_stream)
        m_stream->clear();
    m_stream->write(bytes.constData(), bytes.size());
    m_stream->flush();
}

void OstreamLogSink::setFormatter(LogLineFormatter formatter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formatter = std::move(formatter);
}

bool OstreamLogSink::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stream != nullptr;
}

} // namespace zomra::log
