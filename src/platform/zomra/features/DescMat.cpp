#include "zomra/features/DescMat.h"

#include <stdexcept>
#include <string>

namespace zomra {

DescMat::DescMat(int rows, int cols, ElemType type)
{
    create(rows, cols, type);
}

void DescMat::create(int rows, int cols, ElemType type)
{
    if (rows < 0 || cols < 0)
        throw std::invalid_argument("descriptor matrix of negative size " + std::to_string(rows) + " x "
                                    + std::to_string(cols));
    std::vector<std::uint8_t> data(std::size_t(rows) * std::size_t(cols) * (type == F32 ? 4u : 1u));
    m_data.swap(data);
    m_rows = rows;
    m_cols = cols;
    m_type = type;
}

DescMat DescMat::row(int r) const
{
    if (r < 0 || r >= m_rows)
        throw std::out_of_range("descriptor row " + std::to_string(r) + " outside " + std::to_string(m_rows)
                                + " rows");
    DescMat out(1, m_cols, m_type);
    std::copy(rowU8(r), rowU8(r) + rowBytes(), out.m_data.begin());
    return out;
}

void DescMat::push_back(const DescMat& other)
{
    if (other.empty())
        return;
    if (empty()) {
        if (&other == this)
            return;
        m_cols = other.m_cols;
        m_type = other.m_type;
        m_data.clear();
    } else if (other.m_cols != m_cols || other.m_type != m_type) {
        throw std::invalid_argument("descriptor rows of another layout: " + std::to_string(other.m_cols)
                                    + " columns of type " + std::to_string(int(other.m_type)) + " appended to "
                                    + std::to_string(m_cols) + " of type " + std::to_string(int(m_type)));
    }
    const std::size_t n = other.bytes();
    const std::size_t old = m_data.size();
    m_data.resize(old + n);
    // `other` may be this matrix: its elements are the first n bytes.
    const std::uint8_t* src = (&other == this) ? m_data.data() : other.m_data.data();
    std::copy(src, src + n, m_data.begin() + std::ptrdiff_t(old));
    m_rows += other.m_rows;
}

void DescMat::release()
{
    std::vector<std::uint8_t>().swap(m_data);
    m_rows = 0;
}

void DescMat::copyTo(DescMat& dst) const
{
    if (&dst != this)
        dst = *this;
}

} // namespace zomra
