#pragma once
// The visibility file of a dense point cloud: for every point the number of
// cameras that see it, then all camera indices point after point, and
// optional weights. A BinaryStreamer file with three fields:
//   1 cameras per point, unsigned integers of 1, 2, 4 or 8 bytes
//   2 camera indices, unsigned integers of 1, 2, 4 or 8 bytes
//   3 weights, f32
//
// The templated transfers need the element type to have exactly the stored
// width (read the field with BinaryStreamer::read to convert other widths).
// Ranges follow ZRBStreamer: count 0 means "to the end"; a read replaces the
// vector's content, a write stores the vector's first count elements (all
// for count 0) at position first. Every operation returns success as bool.

#include <zomra/PlatformExport.h>

#include <zomra/io/BinaryStreamer.h>

#include <QString>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace zomra::io {

class ZOMRA_PLATFORM_EXPORT VisStreamer : public BinaryStreamer {
public:
    enum FieldId : uint32_t { CameraInfos = 1, CameraIndices = 2, Weights = 3 };

    bool openRead(const QString& path) { return open(path, Read); }
    bool openWrite(const QString& path);

    // Declarations (Write mode, before writeHeader()); width is 1, 2, 4 or 8.
    bool makeCameraInfos(uint64_t n, uint32_t width);
    bool makeCameraIndices(uint64_t n, uint32_t width);
    bool makeWeights(uint64_t n);

    uint64_t getNoInfos() const { return count(CameraInfos); }
    uint64_t getNoIndices() const { return count(CameraIndices); }
    uint64_t getNoWeights() const { return count(Weights); }

    template <class T>
    bool readCameraInfos(std::vector<T>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        static_assert(std::is_unsigned_v<T>, "camera counts are unsigned integers");
        return readValues(CameraInfos, v, first, count);
    }
    template <class T>
    bool writeCameraInfos(const std::vector<T>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        static_assert(std::is_unsigned_v<T>, "camera counts are unsigned integers");
        return writeValues(CameraInfos, v, first, count);
    }
    template <class T>
    bool readCameraIndices(std::vector<T>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        static_assert(std::is_unsigned_v<T>, "camera indices are unsigned integers");
        return readValues(CameraIndices, v, first, count);
    }
    template <class T>
    bool writeCameraIndices(const std::vector<T>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        static_assert(std::is_unsigned_v<T>, "camera indices are unsigned integers");
        return writeValues(CameraIndices, v, first, count);
    }
    bool readWeights(std::vector<float>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        return readValues(Weights, v, first, count);
    }
    bool writeWeights(const std::vector<float>& v, uint64_t first = 0, uint64_t count = 0) const
    {
        return writeValues(Weights, v, first, count);
    }

private:
    template <class T>
    bool readValues(uint32_t id, std::vector<T>& v, uint64_t first, uint64_t count) const
    {
        const Field f = field(id);
        if (!f.valid() || f.bytes != sizeof(T) || first > f.count)
            return false;
        if (count == 0)
            count = f.count - first;
        if (count > f.count - first || count > std::numeric_limits<size_t>::max() / sizeof(T))
            return false;
        std::vector<T> tmp(static_cast<size_t>(count));
        if (!read(f, first, count, reinterpret_cast<char*>(tmp.data())))
            return false;
        v.swap(tmp);
        return true;
    }
    template <class T>
    bool writeValues(uint32_t id, const std::vector<T>& v, uint64_t first, uint64_t count) const
    {
        const Field f = field(id);
        if (count == 0)
            count = v.size();
        if (!f.valid() || f.bytes != sizeof(T) || count > v.size())
            return false;
        return write(f, first, count, reinterpret_cast<const char*>(v.data()));
    }
};

} // namespace zomra::io
