// "LDAH" keypoints: scale-space extrema of a difference-of-Gaussians pyramid,
// described by 4 x 4 x 8 gradient-orientation histograms with square-root
// (Hellinger) normalisation, or by the 128-bit projection of those.

#include "zomra/features/DescriptorProjection.h"
#include "zomra/features/FeatureCreators.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cmath>

namespace zomra::features_detail {
namespace {

// The detector works on 8-bit grey levels.
cv::Mat toGrey8(const FeatureImage& image)
{
    const cv::Mat grey(image.rows, image.cols, CV_32F, const_cast<float*>(image.data));
    cv::Mat out;
    grey.convertTo(out, CV_8U, 255.0);
    return out;
}

cv::Ptr<cv::SIFT> makeSift()
{
    // All extrema; the selector decides how many are kept.
    return cv::SIFT::create(0, 3, 0.04, 10.0, 1.6);
}

DetectedKeypoint fromCv(const cv::KeyPoint& k, int id)
{
    return {k.pt.x, k.pt.y, k.size, k.angle, k.response, k.octave, id};
}

// Raw gradient histograms (one row of 128 floats per keypoint) to the
// layout of `type`: square-root normalised floats, or their projection to
// 128 bits.
void toDescriptors(const cv::Mat& raw, DescriptorType type, DescMat& descriptors)
{
    const bool bits = type != DescriptorFloat;
    descriptors.create(raw.rows, bits ? kBitBytes : kFloatWords, bits ? DescMat::U8 : DescMat::F32);
    DescMat roots = bits ? DescMat(raw.rows, kFloatWords, DescMat::F32) : DescMat();
    DescMat& target = bits ? roots : descriptors;
    for (int r = 0; r < raw.rows; ++r) {
        const float* d = raw.ptr<float>(r);
        float l1 = 0.0f;
        for (int j = 0; j < kFloatWords; ++j)
            l1 += std::abs(d[j]);
        const float inv = l1 > 0.0f ? 1.0f / l1 : 0.0f;
        float* out = target.rowF32(r);
        for (int j = 0; j < kFloatWords; ++j)
            out[j] = std::sqrt(std::abs(d[j]) * inv);
    }
    if (bits && raw.rows > 0)
        projectRowsToBits(roots.rowF32(0), raw.rows, descriptors.data());
}

class LdahDetector final : public IFeatureDetector
{
public:
    void detect(const FeatureImage& image, std::vector<DetectedKeypoint>& keypoints) const override
    {
        keypoints.clear();
        if (image.rows < 1 || image.cols < 1 || !image.data)
            return;
        std::vector<cv::KeyPoint> found;
        makeSift()->detect(toGrey8(image), found);
        keypoints.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            keypoints.push_back(fromCv(found[i], int(i)));
    }

    bool describes() const override { return true; }

    // One pyramid for detection and description.
    void detectAndCompute(const FeatureImage& image, DescriptorType type, std::vector<DetectedKeypoint>& keypoints,
                          DescMat& descriptors) const override
    {
        keypoints.clear();
        const bool bits = type != DescriptorFloat;
        descriptors.create(0, bits ? kBitBytes : kFloatWords, bits ? DescMat::U8 : DescMat::F32);
        if (image.rows < 1 || image.cols < 1 || !image.data)
            return;
        std::vector<cv::KeyPoint> found;
        cv::Mat raw;
        makeSift()->detectAndCompute(toGrey8(image), cv::noArray(), found, raw);
        if (raw.rows != int(found.size()) || (raw.rows > 0 && raw.cols != kFloatWords))
            return;
        keypoints.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            keypoints.push_back(fromCv(found[i], int(i)));
        toDescriptors(raw, type, descriptors);
    }
};

class LdahExtractor final : public IDescriptorExtractor
{
public:
    void compute(const FeatureImage& image, std::vector<DetectedKeypoint>& keypoints, DescriptorType type,
                 DescMat& descriptors) const override
    {
        const bool bits = type != DescriptorFloat;
        descriptors.create(0, bits ? kBitBytes : kFloatWords, bits ? DescMat::U8 : DescMat::F32);
        if (keypoints.empty() || image.rows < 1 || image.cols < 1 || !image.data) {
            keypoints.clear();
            return;
        }
        std::vector<cv::KeyPoint> cvKeypoints;
        cvKeypoints.reserve(keypoints.size());
        for (const DetectedKeypoint& k : keypoints)
            cvKeypoints.emplace_back(cv::Point2f(k.x, k.y), k.size, k.angle, k.response, k.octave);
        cv::Mat raw;
        makeSift()->compute(toGrey8(image), cvKeypoints, raw);
        // The extractor may drop keypoints it cannot describe; keep the
        // survivors in step with their rows.
        keypoints.clear();
        keypoints.reserve(cvKeypoints.size());
        for (std::size_t i = 0; i < cvKeypoints.size(); ++i)
            keypoints.push_back(fromCv(cvKeypoints[i], int(i)));
        if (raw.rows != int(keypoints.size()) || (raw.rows > 0 && raw.cols != kFloatWords)) {
            keypoints.clear();
            return;
        }
        toDescriptors(raw, type, descriptors);
    }
};

} // namespace

std::unique_ptr<IFeatureDetector> createLdahDetector()
{
    return std::make_unique<LdahDetector>();
}

std::unique_ptr<IDescriptorExtractor> createLdahExtractor()
{
    return std::make_unique<LdahExtractor>();
}

} // namespace zomra::features_detail
