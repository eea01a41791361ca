#pragma once

#include <zomra/PlatformExport.h>

#include <chrono>
#include <string>

#include <QString>

#include <zomra/framework/NonCopyable.h>

// Clock, elapsed-time texts and the EXIF capture-time form.
// All functions are thread-safe.
namespace zomra::time {

using TimePoint = std::chrono::system_clock::time_point;

// The current time of the system clock.
ZOMRA_PLATFORM_EXPORT TimePoint now();

// Time since `start` as text, milliseconds kept, negative spans shown as 0.
// units = true: "3.512s", "2m 03.512s", "1h 02m 03.512s".
// units = false: whole seconds as a clock, "00:02:03" (hours grow past 99).
ZOMRA_PLATFORM_EXPORT std::string elapsed(const TimePoint& start, bool units = true);

// Time since `start` in the given unit; negative if the clock was set back.
ZOMRA_PLATFORM_EXPORT double elapsedSeconds(const TimePoint& start);
ZOMRA_PLATFORM_EXPORT double elapsedMinutes(const TimePoint& start);
ZOMRA_PLATFORM_EXPORT double elapsedMilliseconds(const TimePoint& start);

// The EXIF date-time form, "yyyy:MM:dd hh:mm:ss" (QDateTime format syntax).
ZOMRA_PLATFORM_EXPORT QString getDateTimeFormat();

// Capture time text -> seconds since 1970-01-01 00:00:00, the local time of
// the text read as UTC (only differences of such times are meaningful).
// An empty `format` means getDateTimeFormat(); in that form a fraction of a
// second may follow as ".digits". Empty or unreadable text gives 0, the value
// that stands for "no time".
ZOMRA_PLATFORM_EXPORT double timeToDouble(const QString& text, const QString& format = QString());

// Inverse of timeToDouble with the default format: the date-time, then
// ".digits" when the value has a fraction, with as few digits as give the
// same double back. NaN, infinities and values outside years 1..9999 give "".
ZOMRA_PLATFORM_EXPORT QString doubleToTimeString(double seconds);

// A scoped stopwatch for instrumentation. When it ends, and when reset()
// closes a stage, it logs at debug level
//   "INSTRUMENTATION: <name> done in <elapsed(start, true)>".
class ZOMRA_PLATFORM_EXPORT Debugger : private NonCopyable {
public:
    explicit Debugger(const QString& name);
    ~Debugger();

    // Closes the current stage (logs it) and starts timing `newName`.
    void reset(const QString& newName);

private:
    void report() const noexcept;

    QString m_name;
    TimePoint m_start;
};

} // namespace zomra::time
