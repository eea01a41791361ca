#pragma once
// Probe: can a raster be read at a path?

#include <QString>

#include <functional>

namespace zomra {
class GDALStreamer;
}

namespace zomra::gdal {

// True when a raster streamer opens `path` for reading (a single file
// first, then a tile set of that name). While it is open, `inspect` (when
// set) is called with the streamer; the streamer is closed before the
// function returns. The streamer holds the process-wide raster-library lock
// for its open and close; an exception of `inspect` propagates after the
// streamer has been closed. Any thread may call it.
bool doesExistValidFileAt(const QString& path, const std::function<void(const GDALStreamer&)>& inspect = {});

} // namespace zomra::gdal
