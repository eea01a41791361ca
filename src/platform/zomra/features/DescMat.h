#pragma once
// The descriptors of one image: a dense row-major matrix with one row per
// keypoint and one column per descriptor element, of 8-bit unsigned or 32-bit
// float elements, stored row after row without gaps.
//
// Copies are deep (copy construction and assignment copy the elements), so a
// matrix never shares storage with another one. Not thread-safe; distinct
// matrices may be used from different threads.

#include <zomra/PlatformExport.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT DescMat
{
public:
    // The element type; the values are the codes of the descriptor types
    // (0 bit strings of bytes, 1 floats).
    enum ElemType : std::uint8_t { U8 = 0, F32 = 1 };

    // An empty matrix (0 x 0, bytes).
    DescMat() = default;
    // rows x cols elements of `type`, all zero. Throws std::invalid_argument
    // for a negative size.
    DescMat(int rows, int cols, ElemType type);

    // Discards the elements and makes rows x cols zero elements of `type`.
    void create(int rows, int cols, ElemType type);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    ElemType type() const { return m_type; }
    bool empty() const { return m_rows == 0; }
    // Bytes per element: 1 or 4.
    std::size_t elemSize() const { return m_type == F32 ? 4 : 1; }
    // rows x cols.
    std::size_t total() const { return std::size_t(m_rows) * std::size_t(m_cols); }
    std::size_t bytes() const { return total() * elemSize(); }

    // The first element; row r starts r * cols * elemSize() bytes later.
    std::uint8_t* data() { return m_data.data(); }
    const std::uint8_t* data() const { return m_data.data(); }
    // Row r as bytes (U8) or floats (F32); no range check.
    const std::uint8_t* rowU8(int r) const { return m_data.data() + std::size_t(r) * rowBytes(); }
    const float* rowF32(int r) const { return reinterpret_cast<const float*>(rowU8(r)); }
    std::uint8_t* rowU8(int r) { return m_data.data() + std::size_t(r) * rowBytes(); }
    float* rowF32(int r) { return reinterpret_cast<float*>(rowU8(r)); }

    // A one-row copy of row r. Throws std::out_of_range for a row outside.
    DescMat row(int r) const;

    // Appends the rows of `other`. An empty matrix takes the column count and
    // element type of `other`; otherwise both must agree (an empty `other`
    // is always accepted), else std::invalid_argument and nothing changes.
    void push_back(const DescMat& other);

    // Empties the matrix and frees its storage.
    void release();

    // Makes `dst` an independent copy of this matrix.
    void copyTo(DescMat& dst) const;

private:
    std::size_t rowBytes() const { return std::size_t(m_cols) * elemSize(); }

    int m_rows = 0;
    int m_cols = 0;
    ElemType m_type = U8;
    // Element storage; operator new's alignment suits the float rows.
    std::vector<std::uint8_t> m_data;
};

} // namespace zomra
