#pragma once
// The path-level writing of the binary result files: open, write, close,
// with the failures reported the same way for every file.

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <exception>

namespace zomra {

// Writes `path` with body(BinWriter&). When the file cannot be created, logs
// "Unable to write <path>: <system error>" as a warning and returns false.
// An exception from body or from closing (flush, rename) goes to
// onFailure(exception, system error text) and gives false; the file that
// was there before stays.
template <class Body, class OnFailure>
bool writeBinFile(const QString& path, Body&& body, OnFailure&& onFailure)
{
    try {
        // The writer lives inside the try: when body throws, it is destroyed
        // during unwinding and drops its temporary file instead of putting a
        // partial file in place.
        BinWriter w;
        if (!w.open(path)) {
            const char* reason = std::strerror(errno);
            log_warning() << "Unable to write " << path << ": " << reason;
            return false;
        }
        body(w);
        // Closed here rather than in the destructor, so a failed flush or
        // rename is reported instead of being taken for success.
        w.close();
    } catch (const std::exception& e) {
        onFailure(e, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace zomra
