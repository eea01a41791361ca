#include "libzomra/registration/zomra_optimizer_gradient_descent.h"

#include "libzomra/registration/zomra_criterion_ncc.h"
#include "libzomra/registration/zomra_image_data.h"
#include "libzomra/registration/zomra_transform.h"

#include <zomra/log/Log.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zomra::regist {

bool OptimizerGradientDescent::run(const ImageData& reference, ImageData& moving, Transform& transform,
                                   Criterion& criterion)
{
    const std::size_t n = reference.getNoPoints();
    const bool normalise = criterion.getType() == Criterion::NCC;
    const int k = transform.getNoParams();
    std::vector<double> start(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        start[static_cast<std::size_t>(i)] = transform.getParam(i);
    std::vector<double> best = start, cand(start.size()), g(start.size());

    moving.transformPoints(transform, normalise);
    const double vStart = criterion.computeValue(reference, moving);
    value = vStart;
    noIters = 0;

    auto evaluate = [&](double s) {
        for (std::size_t i = 0; i < best.size(); ++i)
            cand[i] = best[i] - s * g[i];
        transform.setParams(cand);
        moving.transformPoints(transform, normalise);
        return criterion.computeValue(reference, moving);
    };

    // A sample set without contrast (or a position gone wild) gives values
    // that are not numbers; every later comparison would then be meaningless.
    bool finite = std::isfinite(vStart);
    while (finite && noIters < maxIters) {
        for (int i = 0; i < k; ++i) {
            double gi = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                gi += criterion.computeDerivative(reference, moving, j) *
                      moving.getGradient(j).dot(transform.computeDerivative(moving.getTransformPoint(j), i));
            g[static_cast<std::size_t>(i)] = gi;
        }
        double v = evaluate(1.0);
        if (!std::isfinite(v)) {
            finite = false;
            break;
        }
        if (v > value) {
            if (tolerance >= 1.0)
                break;
            double s = 1.0;
            do {
                s *= 0.1;
                v = evaluate(s);
                auto line = ZOMRA_LOG(log::debug);
                line << "criterion: " << v << " old " << value;
                for (double c : cand)
                    line << " " << c;
            } while (std::isfinite(v) && v > value && s > tolerance);
            if (!std::isfinite(v)) {
                finite = false;
                break;
            }
            if (v > value)
                break;
        }
        if (value - v < tolerance)
            break;
        value = v;
        best = cand;
        ++noIters;
    }
    if (!finite) {
        best = start;
        value = std::numeric_limits<double>::quiet_NaN();
    }
    transform.setParams(best);
    log_debug() << "Transform for image " << static_cast<unsigned long long>(moving.getIndex()) << " (" << noIters
                << ") : " << vStart << " -> " << value;
    return true;
}

} // namespace zomra::regist
