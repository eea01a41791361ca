// velkad-synth: renders a block of synthetic aerial images of a known scene
// into a folder, as JPEG (or TIFF) files with focal length, camera names and
// GPS positions in their EXIF.

#include "velkad/test/SyntheticScene.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace velkad::test;

// Exit codes.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Reader {
    QCommandLineParser& parser;
    QString error;

    double number(const QCommandLineOption& option, double lo, double hi)
    {
        bool ok = false;
        const double v = parser.value(option).toDouble(&ok);
        if (!ok || !(v >= lo && v <= hi)) {
            if (error.isEmpty())
                error = QStringLiteral("--%1 takes a number from %2 to %3")
                            .arg(option.names().constFirst())
                            .arg(lo)
                            .arg(hi);
            return lo;
        }
        return v;
    }

    // A list of n numbers separated by commas.
    std::vector<double> numbers(const QCommandLineOption& option, int n)
    {
        const QStringList parts = parser.value(option).split(QLatin1Char(','));
        std::vector<double> out;
        for (const QString& p : parts) {
            bool ok = false;
            const double v = p.trimmed().toDouble(&ok);
            if (ok && std::isfinite(v))
                out.push_back(v);
        }
        if (int(out.size()) != n) {
            if (error.isEmpty())
                error = QStringLiteral("--%1 takes %2 numbers separated by commas").arg(option.names().constFirst()).arg(n);
            out.assign(std::size_t(n), 0.0);
        }
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velkad-synth"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders synthetic images of a known scene (textured ground with buildings) into a folder, "
        "with focal length, camera names and GPS positions in their EXIF."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Folder for the images (created when missing)."));
    const QCommandLineOption layout(QStringLiteral("layout"), QStringLiteral("nadir (a grid flight) or ring (oblique views of a centre)."),
                                    QStringLiteral("kind"), QStringLiteral("nadir"));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("Flight lines of the grid."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption perLine(QStringLiteral("per-line"), QStringLiteral("Images per flight line."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Images of the ring."), QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption height(QStringLiteral("altitude"),
                                    QStringLiteral("Flying height above the ground (grid) or above the centre (ring), metres."),
                                    QStringLiteral("m"), QStringLiteral("60"));
    const QCommandLineOption radius(QStringLiteral("radius"), QStringLiteral("Radius of the ring, metres."), QStringLiteral("m"), QStringLiteral("50"));
    const QCommandLineOption forward(QStringLiteral("forward-overlap"), QStringLiteral("Overlap along a line, 0 to 0.95."),
                                     QStringLiteral("share"), QStringLiteral("0.75"));
    const QCommandLineOption side(QStringLiteral("side-overlap"), QStringLiteral("Overlap between lines, 0 to 0.95."),
                                  QStringLiteral("share"), QStringLiteral("0.6"));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Image width, pixels."), QStringLiteral("px"), QStringLiteral("1200"));
    const QCommandLineOption imageHeight(QStringLiteral("height"), QStringLiteral("Image height, pixels."), QStringLiteral("px"), QStringLiteral("900"));
    const QCommandLineOption focal(QStringLiteral("focal"), QStringLiteral("Focal length, pixels."), QStringLiteral("px"), QStringLiteral("1000"));
    const QCommandLineOption pitch(QStringLiteral("pixel-size"), QStringLiteral("Pixel pitch, micrometres."), QStringLiteral("um"), QStringLiteral("2.4"));
    const QCommandLineOption distortion(QStringLiteral("distortion"),
                                        QStringLiteral("Lens distortion R1,R2,R3,T1,T2 of the perspective camera model."),
                                        QStringLiteral("values"), QStringLiteral("0,0,0,0,0"));
    const QCommandLineOption origin(QStringLiteral("origin"), QStringLiteral("WGS84 latitude,longitude,altitude of the scene origin."),
                                    QStringLiteral("values"), QStringLiteral("45,10,100"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the scene."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption textureSize(QStringLiteral("texture-size"), QStringLiteral("Texels along the scene's longer side."),
                                         QStringLiteral("n"), QStringLiteral("4096"));
    const QCommandLineOption tiff(QStringLiteral("tiff"), QStringLiteral("Write TIFF files instead of JPEG."));
    parser.addOptions({layout, lines, perLine, count, height, radius, forward, side, width, imageHeight, focal, pitch,
                       distortion, origin, seed, textureSize, tiff});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        std::fprintf(stderr, "velkad-synth: give one output folder (see --help)\n");
        return kUsage;
    }
    const QString kind = parser.value(layout);
    Reader read{parser, {}};
    if (kind != QLatin1String("nadir") && kind != QLatin1String("ring"))
        read.error = QStringLiteral("--layout is nadir or ring");

    SyntheticCamera sensor;
    sensor.width = std::uint32_t(read.number(width, 64, 20000));
    sensor.height = std::uint32_t(read.number(imageHeight, 64, 20000));
    sensor.focalPx = read.number(focal, 10, 1e6);
    sensor.pixelSizeUm = read.number(pitch, 0.1, 100);
    const std::vector<double> dist = read.numbers(distortion, 5);
    for (int i = 0; i < 5; ++i)
        sensor.distortion[i] = dist[std::size_t(i)];
    const std::vector<double> geo = read.numbers(origin, 3);
    if (read.error.isEmpty() && (std::abs(geo[0]) > 89.0 || std::abs(geo[1]) > 180.0))
        read.error = QStringLiteral("--origin: latitude within 89 degrees, longitude within 180");

    SyntheticSceneOptions options;
    options.seed = std::uint32_t(read.number(seed, 0, 4294967295.0));
    options.textureSize = int(read.number(textureSize, 256, 16384));
    const double altitude = read.number(height, 1, 10000);

    std::vector<ScenePose> poses;
    if (kind == QLatin1String("nadir")) {
        NadirGridOptions grid;
        grid.lines = int(read.number(lines, 1, 100));
        grid.imagesPerLine = int(read.number(perLine, 1, 100));
        grid.height = altitude;
        grid.forwardOverlap = read.number(forward, 0, 0.95);
        grid.sideOverlap = read.number(side, 0, 0.95);
        grid.seed = options.seed;
        poses = nadirGridPoses(grid, sensor);
    } else {
        ObliqueRingOptions ring;
        ring.count = int(read.number(count, 1, 1000));
        ring.radius = read.number(radius, 1, 10000);
        ring.height = altitude;
        poses = obliqueRingPoses(ring);
    }
    if (!read.error.isEmpty()) {
        std::fprintf(stderr, "velkad-synth: %s\n", qPrintable(read.error));
        return kUsage;
    }

    try {
        options.extent = SyntheticScene::coveredExtent(poses, sensor, 0.0, 10.0);
        // Keep the heightfield to a sensible number of cells on wide areas.
        options.cellSize = std::max(0.5, options.extent.sizes().maxCoeff() / 4000.0);
        SyntheticScene scene(options);
        scene.setFrame(LocalFrame(Eigen::Vector3d(geo[2], geo[0], geo[1])));
        scene.addViews(poses, sensor);
        const QStringList paths = scene.writeImages(
            args.constFirst(), parser.isSet(tiff) ? SyntheticScene::ImageFormat::Tiff : SyntheticScene::ImageFormat::Jpeg);
        std::printf("velkad-synth: %d images of %u x %u pixels written to %s\n", int(paths.size()), sensor.width,
                    sensor.height, qPrintable(QDir::toNativeSeparators(args.constFirst())));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkad-synth: %s\n", e.what());
        return kFailed;
    }
    return kOk;
}
