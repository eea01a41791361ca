#include "libzomra/ortho/zomra_gain_data.h"

#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_result_files.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zomra {

namespace {

constexpr std::int32_t kGainFileVersion = 1;
// Images are sampled with their longer side at most this many pixels.
constexpr double kSampleSide = 256.0;
// More bands than this in a gain file means a damaged file.
constexpr std::uint64_t kMaxBands = 64;

} // namespace

GainData::GainData(const Param& param, const QString& group) : m_param(param), m_group(group)
{
    const std::size_t n = param.inputs().images.size();
    sampled.assign(n, 0);
    means.assign(n, {});
    gains.assign(n, {});
}

double GainData::gain(std::uint64_t i, std::uint64_t b) const
{
    if (i >= gains.size() || b >= gains[i].size())
        return 1.0;
    return gains[i][b];
}

bool GainData::load()
{
    log_info() << "Ortho gain: loading from disk.";
    const QString path = gainDataPath(m_param, m_group);
    BinReader in;
    if (path.isEmpty() || !in.open(path)) {
        log_warning() << "Ortho gain: cannot load precomputed gain data. It will be computed.";
        return false;
    }
    try {
        if (in.readInt32() != kGainFileVersion)
            throw std::runtime_error("unsupported version");
        if (in.readString() != m_group)
            throw std::runtime_error("gains of another group");
        const std::uint64_t n = in.readUInt64();
        if (n != sampled.size())
            throw std::runtime_error("image count differs from the project");
        const std::uint64_t b = in.readUInt64();
        if (b > kMaxBands)
            throw std::runtime_error("band count out of range");
        in.checkCount(n, 1 + 2 * b * sizeof(double));
        std::vector<std::uint8_t> s(n);
        std::vector<std::vector<double>> m(n), g(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            s[i] = in.read<std::uint8_t>();
            in.readVector(m[i], b);
            in.readVector(g[i], b);
        }
        if (in.bytesLeft() != 0)
            throw std::runtime_error("trailing bytes");
        bands = b;
        sampled = std::move(s);
        means = std::move(m);
        gains = std::move(g);
    } catch (const std::exception& e) {
        log_warning() << "Ortho gain: invalid gain data file <" << path << ">: " << e.what();
        return false;
    }
    return true;
}

bool GainData::save() const
{
    log_info() << "Ortho gain: saving to disk.";
    const QString path = gainDataPath(m_param, m_group);
    try {
        if (path.isEmpty())
            throw std::runtime_error("no project");
        file::mkdir(file::dirname(path));
        BinWriter out;
        if (!out.open(path))
            throw std::runtime_error("cannot create the file");
        out.write(kGainFileVersion);
        out.writeString(m_group);
        out.write(static_cast<std::uint64_t>(sampled.size()));
        out.write(bands);
        for (std::size_t i = 0; i < sampled.size(); ++i) {
            out.write(sampled[i]);
            for (std::uint64_t b = 0; b < bands; ++b)
                out.write(b < means[i].size() ? means[i][b] : 0.0);
            for (std::uint64_t b = 0; b < bands; ++b)
                out.write(gain(i, b));
        }
        out.close();
    } catch (const std::exception&) {
        log_warning() << "Ortho gain: failed to save to file <" << path << ">!";
        return false;
    }
    return true;
}

// --- loader ---

GainLoader::GainLoader(const Param& param, const QString& group, GainData& data)
    : Worker(static_cast<unsigned long>(getProcessingResources()->maxCPUs())), m_param(param), m_group(group),
      m_data(data)
{
}

GainLoader::~GainLoader() { stopAndWait(); }

bool GainLoader::do_init(unsigned long& steps)
{
    const Inputs& inputs = m_param.inputs();
    m_images.clear();
    for (std::uint64_t i = 0; i < inputs.images.size(); ++i)
        if (inputs.images[i].group == m_group && inputs.images[i].enabled)
            m_images.push_back(i);
    m_data.bands = m_images.empty() ? 0 : inputs.camera(m_images.front()).bandWeights().size();
    for (std::size_t i = 0; i < m_data.noImages(); ++i) {
        m_data.sampled[i] = 0;
        m_data.means[i].assign(m_data.bands, 0.0);
        m_data.gains[i].assign(m_data.bands, 1.0);
    }
    steps = m_images.size() + 1;
    return true;
}

bool GainLoader::do_step(unsigned long k)
{
    if (k == m_images.size()) {
        const bool any = std::any_of(m_images.begin(), m_images.end(),
                                     [this](std::uint64_t i) { return m_data.sampled[i] != 0; });
        if (!any)
            log_warning() << "Ortho gain: no image of group " << m_group << " could be sampled.";
        return any;
    }
    const std::uint64_t i = m_images.at(k);
    const QString path = m_param.inputs().image(i).path;
    GDALStreamer raster;
    if (!raster.openRead(path)) {
        log_warning() << "Ortho gain: cannot read image <" << path << ">.";
        return true;
    }
    const int W = raster.workspace().width(), H = raster.workspace().height();
    const double scale = std::min(1.0, kSampleSide / std::max(1, std::max(W, H)));
    const std::uint64_t bands = std::min<std::uint64_t>(m_data.bands, raster.bands());
    for (std::uint64_t b = 0; b < bands; ++b) {
        FloatImage sample;
        if (!raster.read(sample, b + 1, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)), scale, true, 0.0f)) {
            log_warning() << "Ortho gain: cannot read image <" << path << ">.";
            return true;
        }
        double sum = 0.0;
        long count = 0;
        for (long p = 0; p < sample.size(); ++p)
            if (std::isfinite(sample.data()[p])) {
                sum += sample.data()[p];
                ++count;
            }
        m_data.means[i][b] = count > 0 ? sum / count : 0.0;
    }
    m_data.sampled[i] = bands > 0 ? 1 : 0;
    return true;
}

// --- optimizer ---

GainOptimizer::GainOptimizer(const Param& param, GainData& data) : Worker(1), m_param(param), m_data(data) {}

GainOptimizer::~GainOptimizer() { stopAndWait(); }

bool GainOptimizer::do_init(unsigned long& steps)
{
    steps = m_data.bands;
    return m_data.bands > 0;
}

bool GainOptimizer::do_step(unsigned long band)
{
    const auto usable = [this, band](std::size_t i) {
        return m_data.sampled[i] && band < m_data.means[i].size() && m_data.means[i][band] > 0.0 &&
               std::isfinite(m_data.means[i][band]);
    };
    double logSum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_data.noImages(); ++i)
        if (usable(i)) {
            logSum += std::log(m_data.means[i][band]);
            ++count;
        }
    const double level = count > 0 ? logSum / double(count) : 0.0;
    for (std::size_t i = 0; i < m_data.noImages(); ++i) {
        if (band >= m_data.gains[i].size())
            continue;
        m_data.gains[i][band] = usable(i) ? std::exp(level - std::log(m_data.means[i][band])) : 1.0;
    }
    return true;
}

// --- cache ---

std::shared_ptr<GainData> getGainData(const Param& param, const QString& group)
{
    auto data = std::make_shared<GainData>(param, group);
    if (data->load())
        return data;
    {
        GainLoader loader(param, group, *data);
        GainOptimizer optimizer(param, *data);
        if (!Worker::manage(loader, QStringLiteral("Preparing color balancing [") + group + QStringLiteral("]"), 1))
            return {};
        if (!Worker::manage(optimizer, QStringLiteral("Color balancing [") + group + QStringLiteral("]"), 1))
            return {};
    }
    if (!data->save())
        return {};
    return data;
}

} // namespace zomra
