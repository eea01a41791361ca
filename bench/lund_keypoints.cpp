#include "lund_keypoints.h"

#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/FeaturesController.h>

#include <QImage>

#include <vector>

namespace velkad::bench {

void extractLundKeypoints(zomra::FeatureSet& set, const QString& dir, int width, int height)
{
    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    zomra::FeatureSet::Descriptors descs;
    for (const QFileInfo& f : lundPhotographs(dir)) {
        QImage q = QImage(f.filePath()).convertToFormat(QImage::Format_Grayscale8);
        if (q.isNull())
            continue;
        zomra::FeaturesController::Tile tile(q.height(), q.width());
        for (int r = 0; r < q.height(); ++r)
            for (int c = 0; c < q.width(); ++c)
                tile(r, c) = float(q.constScanLine(r)[c]) / 255.0f;
        zomra::FeaturesController controller("LDAH", "LDAH", "Default", "Default");
        controller.setFeatureSetParams(1.0, q.height(), q.width(), 0);
        controller.setDescriptorType(zomra::DescriptorBitString);
        std::vector<zomra::Keypoint> found;
        zomra::DescMat d;
        controller.process(tile, found, d);
        set.paths().append(f.filePath());
        const float sx = width > 0 ? float(width) / float(q.width()) : 1.0f;
        const float sy = height > 0 ? float(height) / float(q.height()) : 1.0f;
        std::vector<Eigen::Vector3f> points;
        for (const zomra::Keypoint& k : found)
            points.emplace_back(k.x * sx, k.y * sy, k.scale);
        set.points2().push_back(points);
        descs.push_back(d);
    }
    set.setDescriptors(descs);
}

} // namespace velkad::bench
