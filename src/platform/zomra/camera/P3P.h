#pragma once
// The minimal pose problem: the camera poses that see three known world
// points along three known viewing rays.
//
// Rays are unit directions in the camera frame; a solution is a pose in the
// convention of CameraExternals: R maps camera-frame directions into the
// world and c is the camera centre, so point i lies on c + s R ray_i with a
// positive depth s. Up to four solutions exist; only those with all three
// points in front of the camera are listed.
//
//     P3P p3p(points, rays);
//     if (p3p.computePose())
//         for (const P3P::Solution& s : p3p.solutions) ...

#include <zomra/PlatformExport.h>

#include <Eigen/Core>

#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT P3P
{
public:
    struct Solution
    {
        Eigen::Vector3d centre;
        Eigen::Matrix3d rotation;
    };

    // The first three points and rays are used; the rays need not be unit
    // length.
    P3P(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector3d>& rays);

    // Fills `solutions` (possibly with none). False, no solutions, when fewer
    // than three points or rays are given, a ray is zero, or the points are
    // (nearly) collinear or coincident.
    bool computePose();

    std::vector<Solution> solutions;

private:
    std::vector<Eigen::Vector3d> m_points;
    std::vector<Eigen::Vector3d> m_rays;
};

} // namespace zomra
