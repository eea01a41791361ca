#include <zomra/camera/CameraFactory.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/io/BinStreams.h>

#include <cmath>
#include <stdexcept>

namespace zomra {

namespace {

std::uint32_t checkedSize(std::uint64_t v)
{
    if (v == 0 || v > 0xFFFFFFFFull)
        throw std::domain_error("camera model: unusable image size");
    return std::uint32_t(v);
}

std::shared_ptr<AbstractCamera> makeFisheye(std::vector<double> coefficients, const double a[6], std::uint32_t w,
                                            std::uint32_t h)
{
    if (coefficients.size() == 3)
        return std::make_shared<FisheyeCamera3>(coefficients.data(), a[0], a[1], a[2], a[3], a[4], a[5], w, h);
    if (coefficients.size() == 4)
        return std::make_shared<FisheyeCamera4>(coefficients.data(), a[0], a[1], a[2], a[3], a[4], a[5], w, h);
    return std::make_shared<FisheyeCameraPolynomial>(coefficients, a[0], a[1], a[2], a[3], a[4], a[5], w, h);
}

} // namespace

std::shared_ptr<AbstractCamera> CameraFactory::createCamera(const CameraData& data)
{
    if (data.empty())
        return nullptr;
    const CameraParams& p = data.params;
    const std::uint32_t w = checkedSize(p.width);
    const std::uint32_t h = checkedSize(p.height);
    std::shared_ptr<AbstractCamera> model;
    switch (p.type) {
    case CameraPerspective: {
        const PerspectiveParams& q = p.perspective;
        if (q.distortionCount == 0)
            model = std::make_shared<PerspectiveCamera0>(q.focalLengthPx, p.ppx, p.ppy, w, h);
        else
            model = std::make_shared<PerspectiveCamera5>(q.focalLengthPx, p.ppx, p.ppy, q.R1,
                                                         q.distortionCount >= 3 ? q.R2 : 0.0,
                                                         q.distortionCount >= 3 ? q.R3 : 0.0,
                                                         q.distortionCount >= 5 ? q.T1 : 0.0,
                                                         q.distortionCount >= 5 ? q.T2 : 0.0, w, h, true);
        break;
    }
    case CameraFisheye: {
        const FisheyeParams& f = p.fisheye;
        const int degree = f.degree();
        if (degree < 2 || std::size_t(degree) + 1 > FisheyeCameraPolynomial::maxSize())
            throw std::domain_error("fisheye camera: unsupported polynomial degree " + std::to_string(degree));
        std::vector<double> coefficients{f.p0zero() ? 0.0 : f.coefficient(0)};
        for (int k = 2; k <= degree; ++k)
            coefficients.push_back(f.coefficient(std::size_t(k)));
        const double a[6] = {f.c(), f.d(), f.e(), f.f(), p.ppx, p.ppy};
        auto fisheye = makeFisheye(coefficients, a, w, h);
        std::static_pointer_cast<FisheyeCamera>(fisheye)->setP0zero(f.p0zero());
        model = fisheye;
        break;
    }
    case CameraSpherical:
        model = std::make_shared<SphericalCamera>(w, h);
        break;
    default:
        throw std::domain_error("unknown camera type " + std::to_string(int(p.type)));
    }
    model->setCameraIndex(data.id);
    model->setCameraName(data.name(), data.fullName());
    model->setCameraUniqueName(data.uniqueName());
    model->setPixelSizeUm(p.pixelSize);
    return model;
}

CameraData CameraFactory::fromAbstractCamera(const std::shared_ptr<const AbstractCamera>& model)
{
    CameraData data;
    if (!model)
        return data;
    data.id = model->cameraIndex();
    CameraParams& p = data.params;
    p.name = model->cameraName();
    p.width = model->width();
    p.height = model->height();
    p.type = model->type();
    const Eigen::Vector2d pp = model->principalPoint();
    p.ppx = pp.x();
    p.ppy = pp.y();
    p.pixelSize = model->pixelSizeUm();
    if (auto persp = std::dynamic_pointer_cast<const PerspectiveCamera>(model)) {
        p.perspective.focalLengthPx = persp->getFocal();
        p.perspective.R1 = persp->distortion(0);
        p.perspective.R2 = persp->distortion(1);
        p.perspective.R3 = persp->distortion(2);
        p.perspective.T1 = persp->distortion(3);
        p.perspective.T2 = persp->distortion(4);
        p.perspective.distortionCount = persp->parameterCount() >= 8 ? 5 : 0;
    } else if (auto fish = std::dynamic_pointer_cast<const FisheyeCamera>(model)) {
        double a[6];
        fish->affine(a);
        p.fisheye.setDegree(fish->degree());
        p.fisheye.setCoefficients(fish->polynomial());
        p.fisheye.setP0zero(fish->p0zero());
        p.fisheye.setAffine(false, a[0], a[1], a[2], a[3]);
    }
    if (p.pixelSize > 0.0)
        p.pixel2mm();
    return data;
}

std::shared_ptr<AbstractCamera> CameraFactory::fromParameters(const QString& typeName, std::uint32_t w,
                                                              std::uint32_t h, const std::vector<double>& q)
{
    auto need = [&](std::size_t n) {
        if (q.size() != n)
            throw std::domain_error("camera model " + typeName.toStdString() + ": wrong parameter count");
    };
    if (typeName == QLatin1String("PerspectiveCamera0")) {
        need(3);
        return std::make_shared<PerspectiveCamera0>(q[0], q[1], q[2], w, h);
    }
    if (typeName == QLatin1String("PerspectiveCamera5")) {
        need(8);
        return std::make_shared<PerspectiveCamera5>(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], w, h, true);
    }
    if (typeName == QLatin1String("SphericalCamera")) {
        need(0);
        return std::make_shared<SphericalCamera>(w, h);
    }
    if (typeName.startsWith(QLatin1String("FisheyeCamera"))) {
        if (q.size() < 8)
            throw std::domain_error("fisheye camera: wrong parameter count");
        const std::vector<double> coefficients(q.begin() + 6, q.end());
        if (typeName == QLatin1String("FisheyeCamera3")) {
            need(9);
            return std::make_shared<FisheyeCamera3>(coefficients.data(), q[0], q[1], q[2], q[3], q[4], q[5], w, h);
        }
        if (typeName == QLatin1String("FisheyeCamera4")) {
            need(10);
            return std::make_shared<FisheyeCamera4>(coefficients.data(), q[0], q[1], q[2], q[3], q[4], q[5], w, h);
        }
        if (typeName == QLatin1String("FisheyeCameraPolynomial"))
            return std::make_shared<FisheyeCameraPolynomial>(coefficients, q[0], q[1], q[2], q[3], q[4], q[5], w, h);
    }
    throw std::domain_error("unknown camera model " + typeName.toStdString());
}

namespace io {

void writeCameraModel(BinWriter& w, const AbstractCamera& m)
{
    w.writeString(m.typeName());
    w.write<std::uint32_t>(m.width());
    w.write<std::uint32_t>(m.height());
    w.write<std::uint64_t>(m.cameraIndex());
    w.writeString(m.cameraName());
    w.writeString(m.cameraFullName());
    w.writeString(m.cameraUniqueName());
    w.write<double>(m.pixelSizeUm());
    const auto* fish = dynamic_cast<const FisheyeCamera*>(&m);
    w.write<std::uint8_t>(fish && fish->p0zero() ? 1 : 0);
    w.write<std::uint32_t>(std::uint32_t(m.parameterCount()));
    w.writeBytes(m.parameters().data(), m.parameterCount() * sizeof(double));
    const auto* persp = dynamic_cast<const PerspectiveCamera*>(&m);
    const std::vector<double> inverse = persp ? persp->inverseDistortionParams() : std::vector<double>();
    w.write<std::uint32_t>(std::uint32_t(inverse.size()));
    w.writeBytes(inverse.data(), inverse.size() * sizeof(double));
}

std::shared_ptr<AbstractCamera> readCameraModel(BinReader& r)
{
    const QString type = r.readString();
    const std::uint32_t width = r.readUInt32();
    const std::uint32_t height = r.readUInt32();
    const std::uint64_t index = r.readUInt64();
    const QString name = r.readString();
    const QString fullName = r.readString();
    const QString uniqueName = r.readString();
    const double pixelSize = r.readDouble();
    const bool p0zero = r.read<std::uint8_t>() != 0;
    std::vector<double> params, inverse;
    const std::uint32_t n = r.readUInt32();
    if (n > AbstractCamera::kMaxParameters)
        throw std::runtime_error("camera model record: too many parameters");
    r.readVector(params, n);
    const std::uint32_t ni = r.readUInt32();
    if (ni > 3)
        throw std::runtime_error("camera model record: too many inverse distortion values");
    r.readVector(inverse, ni);
    std::shared_ptr<AbstractCamera> m;
    try {
        m = CameraFactory::fromParameters(type, width, height, params);
        if (auto fish = std::dynamic_pointer_cast<FisheyeCamera>(m))
            fish->setP0zero(p0zero);
        if (auto persp = std::dynamic_pointer_cast<PerspectiveCamera>(m); persp && ni > 0)
            persp->setInverseDistortionParams(inverse);
    } catch (const std::domain_error& e) {
        throw std::runtime_error(std::string("camera model record: ") + e.what());
    }
    m->setCameraIndex(index);
    m->setCameraName(name, fullName);
    m->setCameraUniqueName(uniqueName);
    m->setPixelSizeUm(pixelSize);
    return m;
}

} // namespace io

} // namespace zomra
