#include "zomra/framework/Time.h"

#include <cmath>
#include <cstdio>

#include <QDateTime>
#include <QRegularExpression>

#include <zomra/log/Log.h>

namespace zomra::time {

namespace {

// Seconds of 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z since 1970.
constexpr double kFirstSecond = -62135596800.0;
constexpr double kLastSecond = 253402300799.0;

std::chrono::duration<double> since(const TimePoint& start)
{
    return std::chrono::duration<double>(std::chrono::system_clock::now() - start);
}

} // namespace

TimePoint now() { return std::chrono::system_clock::now(); }

double elapsedSeconds(const TimePoint& start) { return since(start).count(); }
double elapsedMinutes(const TimePoint& start) { return since(start).count() / 60.0; }
double elapsedMilliseconds(const TimePoint& start) { return since(start).count() * 1000.0; }

std::string elapsed(const TimePoint& start, bool units)
{
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now() - start)
                       .count();
    if (ms < 0)
        ms = 0;
    const long long hours = ms / 3600000;
    const long long minutes = (ms / 60000) % 60;
    const long long seconds = (ms / 1000) % 60;
    const long long millis = ms % 1000;

    char buffer[64];
    if (!units)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    else if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%lldh %02lldm %02lld.%03llds", hours, minutes, seconds,
                      millis);
    else if (minutes > 0)
        std::snprintf(buffer, sizeof buffer, "%lldm %02lld.%03llds", minutes, seconds, millis);
    else
        std::snprintf(buffer, sizeof buffer, "%lld.%03llds", seconds, millis);
    return buffer;
}

QString getDateTimeFormat() { return QStringLiteral("yyyy:MM:dd hh:mm:ss"); }

double timeToDouble(const QString& text, const QString& format)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;

    if (!format.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(trimmed, format);
        if (!parsed.isValid())
            return 0.0;
        // Re-stamp the wall-clock fields as UTC: the text carries no zone.
        const QDateTime utc(parsed.date(), parsed.time(), Qt::UTC);
        return static_cast<double>(utc.toMSecsSinceEpoch()) / 1000.0;
    }

    // Parsed by hand rather than through QDateTime::fromString, which reads
    // into local time and can shift or reject wall-clock times that fall into
    // a daylight-saving gap of the machine's zone.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,30}))?$"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return 0.0;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !clock.isValid())
        return 0.0;
    const qint64 whole = QDateTime(date, clock, Qt::UTC).toSecsSinceEpoch();
    double fraction = 0.0;
    if (match.capturedLength(7) > 0)
        fraction = QString(QStringLiteral("0.") + match.captured(7)).toDouble();
    return static_cast<double>(whole) + fraction;
}

QString doubleToTimeString(double seconds)
{
    if (!std::isfinite(seconds) || seconds < kFirstSecond || seconds >= kLastSecond + 1.0)
        return QString();
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole; // exact for |seconds| >= 1 (Sterbenz)
    QString text = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole), Qt::UTC)
                       .toString(getDateTimeFormat());
    if (fraction > 0.0) {
        // Shortest decimal fraction that reads back to the same double through
        // timeToDouble (which adds the fraction to the whole seconds).
        for (int digits = 1; digits <= 17; ++digits) {
            QString decimals = QString::number(fraction, 'f', digits);
            if (decimals.startsWith(QLatin1String("1")))
                continue; // rounded up to a whole second
            decimals = decimals.mid(2);
            if (whole + QString(QStringLiteral("0.") + decimals).toDouble() == seconds
                || digits == 17) {
                while (decimals.endsWith(QLatin1Char('0')))
                    decimals.chop(1);
                if (!decimals.isEmpty())
                    text += QLatin1Char('.') + decimals;
                break;
            }
        }
    }
    return text;
}

Debugger::Debugger(const QString& name)
    : m_name(name)
    , m_start(now())
{
}

Debugger::~Debugger() { report(); }

void Debugger::reset(const QString& newName)
{
    report();
    m_name = newName;
    m_start = now();
}

void Debugger::report() const noexcept
{
    // Runs in a destructor: a failing log call must not escape.
    try {
        zomra::log_debug() << "INSTRUMENTATION: " << m_name << " done in " << elapsed(m_start, true);
    } catch (...) {
    }
}

} // namespace zomra::time
