#include "libzomra/init/zomra_calibrate_processing_base.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace zomra {

namespace {
const QString kAnalyse = QStringLiteral("Analyse automatic tie points.");
}

CalibrateProcessingBase::CalibrateProcessingBase(Param& param, const ProcCoordConverter& converter,
                                                 CameraImageVector& cameras, const PointTrackControlVector& controls,
                                                 PointTrackStructVector& trackStructs, const FeatureSet& features,
                                                 MatchSet& matches)
    : param(param), converter(converter), cameras(cameras), trackStructs(trackStructs), controls(controls),
      features(features), matches(matches)
{
}

void CalibrateProcessingBase::init()
{
    InitialProcessing::removeTracksFeatureInside(trackStructs, cameras);
    const long long n = static_cast<long long>(trackStructs.size());
#pragma omp parallel for schedule(static)
    for (long long k = 0; k < n; ++k) {
        for (RawImagePoint& p : trackStructs[static_cast<std::size_t>(k)].points) {
            const bool known = p.cam >= 0 && static_cast<std::size_t>(p.cam) < cameras.size() &&
                               cameras[static_cast<std::size_t>(p.cam)].calibCamera;
            if (!known || !inverseTransform(*cameras[static_cast<std::size_t>(p.cam)].calibCamera, p.p2, p.p2h)) {
                ZOMRA_LOG(log::debug) << "invTransTracks: invalid p2h for p2 " << p.p2.x() << " " << p.p2.y();
                p.p2h.setZero();
            }
        }
    }
}

void CalibrateProcessingBase::filterTracksDistributed(int gridding)
{
    const int g = std::max(gridding, 10);
    ZOMRA_LOG(log::info) << "Filter tracks: gridding: " << g << " track size: "
                         << static_cast<unsigned long long>(trackStructs.size());
    for (PointTrackStruct& t : trackStructs)
        t.selected = false;
    std::vector<int> votes(trackStructs.size(), 0);
    ProgressStatusService* progress = serviceProgress();
    progress->setProgress(0, kAnalyse);
    ZOMRA_LOG(log::processing) << kAnalyse;

    const long long nCams = static_cast<long long>(cameras.size());
    int finished = 0;
#ifdef _OPENMP
    omp_set_num_threads(getProcessingResources()->maxCPUs());
#endif
#pragma omp parallel for schedule(static)
    for (long long cl = 0; cl < nCams; ++cl) {
        if (progress->shouldStop())
            continue;
        const int c = static_cast<int>(cl);
        progress->setProgress(static_cast<unsigned long>(finished), static_cast<unsigned long>(nCams), kAnalyse);
        const CameraImage& cam = cameras[static_cast<std::size_t>(c)];
        if (!cam.calibCamera || !cam.calibCamera->model())
            continue;
        const double w = cam.calibCamera->model()->width();
        const double h = cam.calibCamera->model()->height();
        const int G = g;
        double r = G * h / w;
        long long R = 0;
        if (r <= 50.0) {
            r = 50.0;
            R = 50;
        } else {
            R = static_cast<long long>(std::ceil(r));
        }
        const long long cells = G * R;
        std::vector<double> best(static_cast<std::size_t>(cells), 0.0);
        std::vector<std::size_t> owner(static_cast<std::size_t>(cells), 0);
        for (std::size_t t = 0; t < trackStructs.size(); ++t) {
            const PointTrackStruct& s = trackStructs[t];
            for (const RawImagePoint& p : s.points) {
                if (p.cam != c)
                    continue;
                const long long col = static_cast<long long>(p.p2.x() * G / w);
                const long long row = static_cast<long long>(r * p.p2.y() / h);
                const long long cell = col + row * G;
                if (cell < 0 || cell >= cells) {
                    ZOMRA_LOG(log::error) << "error index out of tiles " << cell << " " << cells << " cols/rows " << w
                                          << " " << h << " difxy " << G << " " << r << " xy: " << p.p2.x() << " "
                                          << p.p2.y() << " camera " << cam.fileName;
                    continue;
                }
                const double score = static_cast<double>(s.points.size()) + s.weight;
                if (score > best[static_cast<std::size_t>(cell)]) {
                    best[static_cast<std::size_t>(cell)] = score;
                    owner[static_cast<std::size_t>(cell)] = t;
                }
            }
        }
        for (long long i = 0; i < cells; ++i) {
            if (best[static_cast<std::size_t>(i)] != 0.0) {
#pragma omp critical(filterTracksVotes)
                ++votes[owner[static_cast<std::size_t>(i)]];
            }
        }
#pragma omp critical(filterTracksFinished)
        ++finished;
    }
    std::size_t selected = 0;
    for (std::size_t t = 0; t < trackStructs.size(); ++t) {
        trackStructs[t].selected = votes[t] > 0;
        selected += votes[t] > 0 ? 1 : 0;
    }
    ZOMRA_LOG(log::info) << "Filter tracks size: " << static_cast<unsigned long long>(selected);
}

bool CalibrateProcessingBase::calibrateFromGeotags()
{
    ProgressStatusService* progress = serviceProgress();
    const int n = static_cast<int>(cameras.size());
    int count = 0;
    for (int i = 0; i < n; ++i) {
        progress->setProgress(static_cast<unsigned long>(i), static_cast<unsigned long>(n), QStringLiteral("Calibrate"));
        CameraImage& cam = cameras[static_cast<std::size_t>(i)];
        if (cam.enabled != 2)
            continue;
        if (!cam.hasGeo) {
            ZOMRA_LOG(log::error) << "No geotag for image " << cam.fileName;
            return false;
        }
        if (!cam.opk.valid()) {
            ZOMRA_LOG(log::error) << "No orientation for image " << cam.fileName;
            return false;
        }
        Eigen::Vector3d position;
        converter.out2proc(cam.xyzPos, position);
        cam.calibCamera->ext().setTranslation(position, true);
        RotationMatrix R;
        R.setOmegaPhiKappa(cam.opk.omegaRad(), cam.opk.phiRad(), cam.opk.kappaRad());
        cam.calibCamera->ext().setRotation(R, true);
        cam.isCal = true;
        ++count;
    }
    ZOMRA_LOG(log::info) << "Calibrated cameras: " << count;
    progress->setProgress(100, QStringLiteral("Calibrate"));
    return true;
}

} // namespace zomra
