#include "libzomra/init/zomra_feature_processing.h"

#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_image_graphics.h"
#include "libzomra/init/zomra_image_histogram_generator.h"
#include "libzomra/init/zomra_normalised_image_generator.h"
#include "libzomra/init/zomra_run_feature.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"

#include <zomra/cuda/Cuda.h>
#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>

namespace zomra {

namespace {

void resetGPUs()
{
    if (cuda::isFeatureAvailable())
        cuda::cudaResetAllDevices();
}

void fail(const QString& text)
{
    serviceApplicationState()->setProcFailure(1, text, QString());
    log_error() << failure_message::message();
}

// Sets the OpenMP team size of the calling thread for the lifetime of the
// object and restores it afterwards.
class ScopedOmpThreads {
public:
    explicit ScopedOmpThreads(int threads)
    {
#ifdef _OPENMP
        m_before = omp_get_max_threads();
        omp_set_num_threads(std::max(1, threads));
#else
        (void)threads;
#endif
    }
    ~ScopedOmpThreads()
    {
#ifdef _OPENMP
        omp_set_num_threads(m_before);
#endif
    }
    ScopedOmpThreads(const ScopedOmpThreads&) = delete;
    ScopedOmpThreads& operator=(const ScopedOmpThreads&) = delete;

private:
    int m_before = 1;
};

// Worker::manage; a failure that the worker did not record itself (an
// exception, a failed extraction) is recorded as failure 1 with the worker's
// message. A stop records nothing.
bool run(Worker& worker, const QString& title, unsigned long parallel)
{
    if (Worker::manage(worker, title, parallel))
        return true;
    if (!serviceProgress()->shouldStop() && serviceApplicationState()->procFailCode() == 0)
        fail(worker.message().isEmpty() ? title + QStringLiteral(" failed.") : worker.message());
    return false;
}

} // namespace

FeatureProcessing::FeatureProcessing(const Param& param, const CameraImageVector& cameraImages, FeatureSet& featureSet,
                                     int threads)
    : FeatureProcessingBase(param), Worker(static_cast<unsigned long>(static_cast<long>(threads))),
      cameraImages(cameraImages), featureSet(featureSet)
{
    m_workers = optimalNumWorkers();
    if (threads <= 0) {
        // A CPU setting of 1 would give no thread at all.
        const long budget = static_cast<long>(getProcessingResources()->maxCPUs() / 2) * m_workers;
        m_threads = static_cast<unsigned long>(std::max(1L, budget));
    }
    log_info() << "Feature Processing: optimal number of workers = " << m_workers;
    log_info() << "Feature Processing: optimal number of threads = " << m_threads / static_cast<unsigned long>(m_workers);
    log_info() << "Feature Processing: optimal total number of threads = " << m_threads;
    resetGPUs();
}

FeatureProcessing::~FeatureProcessing()
{
    stopAndWait();
    resetGPUs();
}

bool FeatureProcessing::do_init(unsigned long& steps)
{
    const std::size_t n = cameraImages.size();
    steps = n;
    if (featureSet.points2().size() < n || featureSet.descriptors().size() < n || featureSet.histograms().size() < n) {
        setMessage(QStringLiteral("The keypoint set holds %1 images, the project %2.")
                       .arg(featureSet.points2().size())
                       .arg(n));
        return false;
    }
    processedImages.reserve(processedImages.size() + n);

    const Inputs& inputs = param.inputs();
    m_paths.assign(n, ImagePaths());
    for (std::size_t i = 0; i < n && i < inputs.images.size(); ++i) {
        m_paths[i].image = inputs.image(i).path;
        m_paths[i].jpeg = imageJPEGPath(param, i);
        m_paths[i].thumbnail = thumbnailImagePath(param, i);
    }
    return true;
}

bool FeatureProcessing::do_step(unsigned long i)
{
    const ScopedOmpThreads team(static_cast<int>(m_threads / static_cast<unsigned long>(std::max(1, m_workers))));
    return doExtractFeatures(i);
}

bool FeatureProcessing::doExtractFeatures(unsigned long i)
{
    const Inputs& inputs = param.inputs();
    const InputImage& input = inputs.image(i);
    const CameraImage& camera = cameraImages[i];
    if (camera.enabled != 2 || featureSet.size(i) != 0 || camera.isFeatureless)
        return true;

    DataType type = input.dType();
    const CameraData& model = inputs.camera(i);
    double low = 0.0, high = 0.0;
    const ImagePaths& paths = m_paths.at(i);
    QString source, normalised;
    std::vector<double> weights;
    if (ImageHistogramGenerator::shouldDoHistogram(model, type, &low, &high)) {
        // Normalised from its histogram: the display JPEG is the source.
        source = paths.jpeg;
        weights = {1.0};
        type = DByte;
    } else {
        source = paths.image;
        weights = model.bandWeights();
        if (!input.isStandard())
            normalised = paths.jpeg;
    }
    const InitialParams& initial = param.initial();
    const unsigned long thumbnailSize =
        initial.createThumbnails ? static_cast<unsigned long>(InitialParams::THUMBNAIL_SIZE) : 0ul;
    const bool stretch = model.params.usesDynamicHistogramStreching(type);

    const bool ok = extract_features(featureSet, i, source, initial.imageScale, tileWidth, tileHeight, weights, type,
                                     low, high, normalised, paths.thumbnail, thumbnailSize, stretch);
    serviceProgress()->setCurrentImage(input.path, 1);
    if (!ok) {
        setMessage(QStringLiteral("Unable to extract keypoints from image <%1>.").arg(input.path));
        return false;
    }
    std::lock_guard<std::mutex> lock(processedMutex);
    processedImages.push_back(static_cast<std::uint32_t>(i));
    return true;
}

QString FeatureProcessing::featureDrawingPath(const Param& param, unsigned long i)
{
    const QString dir = tempDir(param);
    if (dir.isEmpty())
        return QString();
    return dir + QStringLiteral("features/") + param.inputs().imageUniqueName(i) + QStringLiteral(".feature.out.png");
}

void FeatureProcessing::showFeatures(unsigned long i)
{
    const std::vector<Eigen::Vector3f>& points = featureSet.points2().at(i);
    log_info() << "showing features of " << imageFilename(param, i) << ", " << static_cast<unsigned long>(points.size())
               << " feature(s)";

    ColourImage picture;
    GDALStreamer in;
    if (in.openRead(param.inputs().image(i).path))
        in.readRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)), 1.0, true, 0u);
    in.close();

    ImageGraphics<unsigned int> pen;
    pen.colour = 0xFF0000u;
    pen.pointSize = 1;
    for (const Eigen::Vector3f& p : points)
        pen.drawCircle(picture, static_cast<int>(p.x() + 0.5f), static_cast<int>(p.y() + 0.5f),
                       static_cast<int>(p.z()));

    const QString out = featureDrawingPath(param, i);
    if (out.isEmpty())
        return;
    file::mkdir(file::dirname(out));
    GDALStreamer writer;
    const int w = static_cast<int>(picture.cols()), h = static_cast<int>(picture.rows());
    if (!writer.openWrite(out, 3, DRGB, w, h))
        return;
    writer.writeRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(w, h)));
    writer.close();
}

std::unique_ptr<FeatureManager> computeKeypoints(const Param& param, const CameraImageVector& cameras,
                                                 std::vector<std::uint32_t>* processedImages)
{
    if (processedImages)
        processedImages->clear();
    auto manager = std::make_unique<FeatureManager>(param);
    if (manager->read()) {
        if (!manager->reorder(param.inputs())) {
            // The file's images are not the project's: start afresh.
            manager = std::make_unique<FeatureManager>(param);
        } else if (!doAnyImagesNeedProcessing(cameras, *manager->getSet())) {
            log_info() << "Using the keypoints of " << featuresPath(param);
            return manager;
        }
    }

    ImageHistogramGenerator histograms(param, cameras);
    if (!run(histograms, QStringLiteral("Gather image information"), 1))
        return nullptr;

    NormalisedImageGenerator normalised(param, cameras, histograms.histograms, NormalisedImageGenerator::Automatic);
    if (!run(normalised, QStringLiteral("Generate normalized/thumbnail images"), normalised.managedThreads))
        return nullptr;

    FeatureProcessing keypoints(param, cameras, *manager->getSet(), -1);
    const int parallel = keypoints.optimalNumWorkers();
    if (!run(keypoints, QStringLiteral("Computing keypoints"), static_cast<unsigned long>(parallel)))
        return nullptr;
    if (!manager->write()) {
        fail(QStringLiteral("Unable to write keypoints to <%1>.").arg(featuresPath(param)));
        return nullptr;
    }
    if (processedImages)
        *processedImages = keypoints.processedImages;
    return manager;
}

} // namespace zomra
