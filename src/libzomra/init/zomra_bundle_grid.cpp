// Grid thinning of tracks before a bundle adjustment.

#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_initial_processing.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zomra {

namespace {

// Cells per pixel of a camera's grid: division / width, raised for a fisheye
// whose image circle is smaller than the image so that the cells cover the
// imaged part as evenly as a perspective image.
double cellScale(const AbstractCamera& model, double division)
{
    double e = 1.0;
    if (model.type() == CameraFisheye) {
        const double L = model.radius();
        if (L > 0.0)
            e = std::max(std::min(model.width(), model.height()) / L, 1.0);
    }
    return e * division / model.width();
}

} // namespace

void Bundle::filterTracksGrid(std::vector<int>& counts, const CameraImageVector& cams, PointTrackVector& tracks,
                              double division, int& progress, const QString& progressText)
{
    std::vector<PointTrack>& all = tracks.tracks;
    log_debug() << "Filter tracks: " << static_cast<unsigned long>(all.size()) << " div: " << division
                << " cams: " << cams.nrCalibratedAndEnabled();
    if (division <= 1.0) {
        log_debug() << "div = " << division << " set all tracks valid";
        for (PointTrack& t : all)
            t.useInBundle = true;
        return;
    }

    const int cameraCount = static_cast<int>(cams.size());
    std::vector<std::vector<std::size_t>> kept(cams.size());
    counts.assign(cams.size(), 0);
    const int reported = progress;
    int started = 0;

#pragma omp parallel for schedule(dynamic, 8)
    for (int c = 0; c < cameraCount; ++c) {
        counts[static_cast<std::size_t>(c)] = 0;
        if (!InitialProcessing::usableCamera(cams, c))
            continue;
        const AbstractCamera* model = cams[static_cast<std::size_t>(c)].calibCamera->model().get();
        if (!model || model->width() == 0)
            continue;
        const double s = cellScale(*model, division);
        const double columns = std::ceil(model->width() * s);
        const double rows = std::ceil(model->height() * s);
        const int cells = static_cast<int>(columns * rows);

#pragma omp critical(filterTracksGridProgress)
        {
            const int percent = reported == -1 ? started * 100 / (cameraCount + 1) : reported;
            serviceProgress()->setProgress(percent, progressText);
            ++started;
            log_debug() << "Filter tracks: " << c << " " << s;
        }

        // (observation count of the best track, its index) per cell.
        std::vector<std::pair<std::size_t, std::size_t>> grid(static_cast<std::size_t>(std::max(cells, 0)),
                                                              {0, 0});
        for (std::size_t k = 0; k < all.size(); ++k) {
            const PointTrack& t = all[k];
            if (t.points.size() < 2)
                continue;
            for (const CalibratedImagePoint& o : t.points) {
                if (o.cam != c)
                    continue;
                const int ix = static_cast<int>(o.p2.x() * s);
                const int iy = static_cast<int>(o.p2.y() * s);
                // The row stride is the division itself, not the column count:
                // with a non-integer division rows overlap a little, which
                // only changes which tracks are kept.
                const int index = static_cast<int>(iy * division + ix);
                if (index < 0 || index >= cells) {
                    log_debug() << "error index out of tiles " << index << " " << cells << " track "
                                << static_cast<unsigned long>(k) << " cam " << c << " p2 " << o.p2.x() << " "
                                << o.p2.y() << " c,r " << model->width() << " " << model->height() << " ix " << ix
                                << " iy " << iy;
                    continue;
                }
                auto& cell = grid[static_cast<std::size_t>(index)];
                if (t.points.size() > cell.first)
                    cell = {t.points.size(), k};
            }
        }
        for (const auto& cell : grid)
            if (cell.first > 1)
                kept[static_cast<std::size_t>(c)].push_back(cell.second);
    }

    for (PointTrack& t : all)
        t.useInBundle = false;
    for (std::size_t c = 0; c < kept.size(); ++c)
        for (std::size_t k : kept[c]) {
            PointTrack& t = all[k];
            if (t.useInBundle)
                continue;
            int usable = 0;
            for (const CalibratedImagePoint& o : t.points)
                if (InitialProcessing::usableCamera(cams, o.cam)) {
                    ++counts[static_cast<std::size_t>(o.cam)];
                    ++usable;
                }
            if (usable >= 2)
                t.useInBundle = true;
        }
    log_debug() << "Filter tracks done ";
}

} // namespace zomra
