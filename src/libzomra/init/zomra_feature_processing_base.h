#pragma once
// Memory planning of the image stage of step 1: the tile size in which images
// are read and the number of images whose keypoints are extracted at once.
//
// Memory model: an image (or tile) of W x H pixels after scaling needs
// W * H / 1e6 * 55 + 200 MB; parallel workers may fill 80 % of the RAM
// budget. The budget is the smaller of the caller's limit and the RAM the
// system reports available, and at least 1 MB.

#include <zomra/model/CameraData.h>

namespace zomra {

class Param;

class FeatureProcessingBase {
public:
    explicit FeatureProcessingBase(const Param& param);
    virtual ~FeatureProcessingBase();

    // width * height / 1e6 * 55 + 200 (MB).
    static double getRamPerImageMB(unsigned long width, unsigned long height);

    // Plans the tiles of the largest camera model (ties: the lowest id) at
    // scale within min(ramLimitMB, available RAM): when the scaled image needs
    // more than the budget, it is cut into n x n tiles with n =
    // ceil(sqrt(need / budget)). Tile sides are at least 1. ramMB receives
    // the budget used.
    static void optimalTileSize(const CamerasData& cameras, int ramLimitMB, double scale, int& tileWidth,
                                int& tileHeight, double& ramMB);
    // The same with the available RAM given.
    static void optimalTileSize(const CamerasData& cameras, int ramLimitMB, int availableMB, double scale,
                                int& tileWidth, int& tileHeight, double& ramMB);

    // Plans this object's tiles from the project (keypoint image scale, RAM
    // setting) and returns how many keypoint steps may run at once (>= 1).
    int optimalNumWorkers();

    // The worker count for a budget, the need of one tile and the physical
    // CPU count: 0.8 * budget / need truncated, capped at 2 * CPUs (at least
    // 4), and at least 1.
    static int workersFor(double ramMB, double tileMB, int physicalCPUs);

protected:
    const Param& param;

public:
    int tileWidth = 6000;
    int tileHeight = 6000;
};

} // namespace zomra
