#pragma once
// Logging of Eigen dense objects (matrices, vectors, arrays and expressions):
//   zomra::log_debug() << "t = " << t;   // "t = [ 1 2.5 -3 ]"
// An object prints as "[", each element after a space, then " ]". A vector
// (one row or one column) is one run of elements; a matrix prints row by row
// with ";" closing each row but the last: "[ 1 2; 3 4 ]". Elements use the
// streamer's number forms (six significant digits for floating point).

#include <zomra/log/Log.h>

#include <Eigen/Core>

namespace zomra::log {

template <class Derived>
LogStreamer& operator<<(LogStreamer& streamer, const Eigen::DenseBase<Derived>& object)
{
    // Evaluate expressions once instead of per coefficient.
    const typename Derived::PlainObject values = object.derived();
    const bool matrix = values.cols() > 1;
    streamer << '[';
    for (Eigen::Index r = 0; r < values.rows(); ++r) {
        if (matrix && r > 0)
            streamer << ';';
        for (Eigen::Index c = 0; c < values.cols(); ++c)
            streamer << ' ' << values(r, c);
    }
    streamer << " ]";
    return streamer;
}

} // namespace zomra::log
