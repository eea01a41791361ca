// Debug match files: the matches of every image pair as CSV text.

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/Projection.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>
#include "libzomra/init/zomra_hom_points_calculator.h"

#include <zomra/framework/Worker.h>
#include <zomra/log/Log.h>

#include <QFile>
#include <QTextStream>

#include <stdexcept>

namespace zomra {

namespace impl {

void writeMatches(const QString& path, const std::vector<DMatch>& matches,
                  const std::vector<Eigen::Vector3f>& points0, const std::vector<Eigen::Vector3f>& points1,
                  const std::vector<Eigen::Vector3d>& rays0, const std::vector<Eigen::Vector3d>& rays1)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error(std::string("[") + __FILE__ + ":" + std::to_string(__LINE__) +
                                 "] Failed to write pair matches to " + path.toStdString());
    log_debug() << "saving matches to csv file : " << path;
    QTextStream out(&file);
    out.setRealNumberPrecision(9);
    // Twelve columns: the rays have three components each.
    out << "# i0, i1, p0x, p0y, p1x, p1y, p0hx, p0hy, p0hz, p1hx, p1hy, p1hz\n";
    log_debug() << "size pntsHom1 : " << rays0.size();
    log_debug() << "size pntsHom2 : " << rays1.size();
    const QString sep = QStringLiteral(", ");
    for (const DMatch& m : matches) {
        const Eigen::Vector3f& p0 = points0.at(m.queryIdx);
        const Eigen::Vector3d& h0 = rays0.at(m.queryIdx);
        const Eigen::Vector3f& p1 = points1.at(m.trainIdx);
        const Eigen::Vector3d& h1 = rays1.at(m.trainIdx);
        out << m.queryIdx << sep << m.trainIdx << sep << p0.x() << sep << p0.y() << sep << p1.x() << sep << p1.y()
            << sep << h0.x() << sep << h0.y() << sep << h0.z() << sep << h1.x() << sep << h1.y() << sep << h1.z()
            << "\n";
    }
}

} // namespace impl


void InitialProcessing::writeMatches(const Param& param, const MatchSet& matches, const FeatureSet& features)
{
    const QString dir = param.workspaceDir() + param.name() + QStringLiteral("_matches/");
    file::mkdir(dir);
    const auto& rays = features.points3Hom();
    const auto& points = features.points2();
    log_debug() << "size ftPntsHom : " << rays.size();
    for (std::size_t k = 0; k < matches.pairs.size(); ++k) {
        const auto [i, j] = matches.pairs[k];
        if (i >= rays.size() || j >= rays.size() || i >= points.size() || j >= points.size() ||
            k >= matches.matches.size())
            throw std::out_of_range("writeMatches: pair " + std::to_string(k) + " outside the keypoint lists");
        const QString path = dir + QStringLiteral("binary_matches_pair_%1_%2.csv").arg(i).arg(j);
        impl::writeMatches(path, matches.matches[k], points[i], points[j], rays[i], rays[j]);
    }
}

} // namespace zomra

namespace zomra {

void InitialProcessing::writeMatches(const Param& param, const MatchSet& matches, FeatureSet& features,
                                     const CameraImageVector& cams)
{
    HomPointsCalculator rays(features, cams);
    if (!Worker::manage(rays, QStringLiteral("Calculate homogeneous points"),
                        static_cast<unsigned long>(getProcessingResources()->maxCPUs()))) {
        log_debug() << "calculation homogeneous points failed: could not write matches";
        return;
    }
    writeMatches(param, matches, features);
}

} // namespace zomra
