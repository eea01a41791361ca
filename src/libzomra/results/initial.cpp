#include "libzomra/results/initial.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/common/zomra_pcl_streamer.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/log/Log.h>

#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <exception>
#include <vector>

namespace zomra {

namespace {

// A result text file: written to a temporary beside the target and put in
// place on close, so a failed export never leaves a truncated file.
class ResultFile
{
public:
    explicit ResultFile(const QString& path) : m_file(path)
    {
        m_open = m_file.open(QIODevice::WriteOnly | QIODevice::Text);
        if (!m_open)
            log_error() << "Cannot write <" << path << ">: " << m_file.errorString();
        // Writes to a file that did not open go nowhere.
        if (m_open)
            m_stream.setDevice(&m_file);
        else
            m_stream.setString(&m_discarded);
        m_stream.setCodec("UTF-8");
        m_stream.setRealNumberNotation(QTextStream::FixedNotation);
    }
    QTextStream& out() { return m_stream; }
    // Commits the file; false, logged, when it was not written.
    bool close()
    {
        if (!m_open)
            return false;
        m_stream.flush();
        if (m_stream.status() != QTextStream::Ok || !m_file.commit()) {
            log_error() << "Cannot write <" << m_file.fileName() << ">";
            return false;
        }
        return true;
    }

private:
    QSaveFile m_file;
    QString m_discarded;
    QTextStream m_stream;
    bool m_open = false;
};

// Angle in (-pi, pi], in degrees.
double degrees(double a)
{
    if (!std::isfinite(a))
        return a;
    while (a > M_PI)
        a -= 2.0 * M_PI;
    while (a <= -M_PI)
        a += 2.0 * M_PI;
    return a * 180.0 / M_PI;
}

// World-to-camera rotation of an image: a world point X is seen at
// Xc = W (X - c).
Eigen::Matrix3d worldToCamera(const CameraImage& image) { return image.calibCamera->ext().R.matrix().transpose(); }


// Measured and estimated control-point positions in the output system.
bool writeControlPointFiles(const Param& param, const ProcCoordConverter& converter,
                            const PointTrackControlVector& controlPoints)
{
    ResultFile both(paramsGcpPath(param));
    ResultFile measured(paramsMeasGcpPath(param));
    ResultFile estimated(paramsEstGcpPath(param));
    for (ResultFile* f : {&both, &measured, &estimated})
        f->out().setRealNumberPrecision(20);
    both.out() << "GCP label, GCP measured X, GCP measured Y, GCP measured Z, GCP estimated X, GCP estimated Y, "
                  "GCP estimated Z, GCP weight, GCP visible in # images\n";
    for (const PointTrackControl& g : controlPoints.controlPoints) {
        Eigen::Vector3d out;
        converter.proc2out(g.p3, out);
        both.out() << g.label << ", " << g.xyz.x() << ", " << g.xyz.y() << ", " << g.xyz.z() << ", " << out.x() << ", "
                   << out.y() << ", " << out.z() << ", " << g.weight << ", " << qulonglong(g.points.size()) << '\n';
        measured.out() << g.xyz.x() << "  " << g.xyz.y() << "  " << g.xyz.z() << '\n';
        if (g.points.size() >= 2)
            estimated.out() << g.label << ", " << out.x() << ", " << out.y() << ", " << out.z() << '\n';
    }
    const bool a = both.close();
    const bool b = measured.close();
    const bool c = estimated.close();
    return a && b && c;
}

// The interior orientation of every perspective camera model with radial
// and tangential distortion, in two text formats.
bool writeInteriorFiles(const Param& param, const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& models)
{
    ResultFile cam(paramsInternalsPath(param));
    ResultFile own(paramsZRDInternalsPath(param));
    cam.out().setRealNumberPrecision(20);
    own.out().setRealNumberPrecision(20);
    for (const auto& [id, model] : models) {
        const auto* p5 = dynamic_cast<const PerspectiveCamera5*>(model.get());
        if (p5 == nullptr)
            continue;
        const double W = p5->width(), H = p5->height(), px = p5->pixelSizeUm();
        const double Sw = W * px / 1000.0, Sh = H * px / 1000.0;
        const double f = Sw * p5->getFocal() / W, cx = p5->getCx(), cy = p5->getCy();
        QTextStream& o = cam.out();
        o << "camera_calibration_file " << id << '\n';
        o << "#Focal Length (mm) assuming a sensor width of " << Sw << 'x' << Sh << "mm\n";
        o << "#Image size " << W << 'x' << H << " pixel\n";
        o << "FOCAL " << f << "\n\n";
        o << "#Principal Point Offset xpoff ypoff in mm (Inpho)\n";
        o << "XPOFF " << (cx / W - 0.5) * Sw << '\n';
        o << "YPOFF " << (0.5 - cy / H) * Sh << '\n';
        o << "#Principal Point Offset xpoff ypoff in mm \n";
        o << "XPOFF " << (0.5 - cx / W) * Sw << '\n';
        o << "YPOFF " << (0.5 - cy / H) * Sh << '\n';
        o << "#Principal Point Offset xpoff ypoff in pixel \n";
        o << "XPOFF " << 0.5 * W - cx << '\n';
        o << "YPOFF " << 0.5 * H - cy << "\n\n";
        o << "#How many fiducial pairs (max 8):\n";
        o << "NUM_FIDS 4 \n\n";
        o << "#Fiducials position\n";
        o << "DATA_STRIP_SIDE left\n\n";
        o << "#Fiducial x,y pairs in mm:\n";
        o << "FID_PAIRS\n";
        const double corners[4][2] = {{0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
        for (const auto& c : corners)
            o << "    " << c[0] * Sw << ' ' << c[1] * Sh << '\n';
        o << '\n';
        o << "#Symmetrical Lens Distortion Odd-order Poly Coeffs:K0,K1,K2,K3\n";
        o << "SYM_DIST 0 " << p5->getRD1() / std::pow(f, 3) << ' ' << p5->getRD2() / std::pow(f, 5) << ' '
          << p5->getRD3() / std::pow(f, 7) << "\n\n";
        o << "#Decentering Lens Coeffs p1,p2,p3\n";
        o << "DEC_DIST " << p5->getTD1() / (f * f) << ' ' << p5->getTD2() / (f * f) << " 0\n\n";
        o << "#How many distortion pairs (max 20):\n";
        o << "NUM_DIST_PAIRS 20\n\n";

        QTextStream& z = own.out();
        z << "Zomra camera calibration file " << id << '\n';
        z << "#Focal Length mm assuming a sensor width of " << Sw << 'x' << Sh << "mm\n";
        z << "F " << f << '\n';
        z << "#Principal Point mm\n";
        z << "Px " << cx * Sw / W << '\n';
        z << "Py " << cy * Sh / H << '\n';
        z << "#Symmetrical Lens Distortion Coeffs\n";
        z << "K1 " << p5->getRD1() << '\n' << "K2 " << p5->getRD2() << '\n' << "K3 " << p5->getRD3() << '\n';
        z << "#Tangential Lens Distortion Coeffs\n";
        z << "T1 " << p5->getTD1() << '\n' << "T2 " << p5->getTD2() << "\n\n\n";
    }
    const bool a = cam.close();
    const bool b = own.close();
    return a && b;
}

} // namespace

bool writeCalibrationResults(const Param& param, const ProcCoordConverter& converter,
                             const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& models,
                             const CameraImageVector& cameras, const PointTrackControlVector& controlPoints,
                             const calibrationUncertainties::CalibrationUncertaintiesReport& uncertainties)
{
    log_info() << "writeCalibration results";
    ResultFile wgs(paramsGpsCamerasPath(param));
    ResultFile ext(paramsGeoCameraPath(param));
    ResultFile err(paramsGeoErrCameraPath(param));
    ResultFile pos(paramsImagePosPath(param));
    ResultFile pmat(paramsPmatrixPath(param));
    ResultFile metric(paramsMetriccalPath(param));
    wgs.out().setRealNumberPrecision(8);
    ext.out().setRealNumberPrecision(6);
    err.out().setRealNumberPrecision(6);
    pos.out().setRealNumberPrecision(6);
    pmat.out().setRealNumberPrecision(6);
    metric.out().setRealNumberPrecision(20);

    wgs.out() << "imageName longitude latitude altitude Omega Phi Kappa\n";
    ext.out() << "imageName X Y Z Omega Phi Kappa X_sigma Y_sigma Z_sigma Omega_sigma Phi_sigma Kappa_sigma\n";
    err.out() << "imageName, cameraIndex, cameraName, X_opt, Y_opt, Z_opt, X_uncertainty, Y_uncertainty, "
                 "Z_uncertainty, X_gps, Y_gps, Z_gps, X_acc, Y_acc, Z_acc, inlierProb\n";
    std::size_t radial = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const auto& model = cameras[i].calibCamera ? cameras[i].calibCamera->model() : nullptr;
        if (model && model->typeName() == QLatin1String("PerspectiveCamera5"))
            ++radial;
    }
    metric.out() << "fileName imageWidth imageHeight ";
    if (radial != 0)
        metric.out() << "camera matrix K [3x3] radial distortion [3x1] tangential distortion [2x1] ";
    metric.out() << "camera position t [3x1] camera rotation R [3x3]";
    if (radial != 0)
        metric.out() << " camera model m = K [R|-Rt] X";
    metric.out() << "\n\n";

    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& image = cameras[i];
        if (!image.isCal || !image.calibCamera || !image.calibCamera->model())
            continue;
        const AbstractCamera& model = *image.calibCamera->model();
        const CameraExternals& pose = image.calibCamera->ext();
        Eigen::Vector3d out;
        converter.proc2out(pose.c, out);
        const Eigen::Vector3d opk = pose.R.getOmegaPhiKappa();
        const double o = degrees(opk.x()), p = degrees(opk.y()), k = degrees(opk.z());
        const QString& name = image.fileName;

        Eigen::Vector3d wgs84;
        if (converter.out2wgs84(out, wgs84))
            wgs.out() << name << ' ' << wgs84.z() << ' ' << wgs84.y() << ' ' << wgs84.x() << ' ' << o << ' ' << p << ' '
                      << k << '\n';
        Eigen::Vector3d sigmaXYZ(-1.0, -1.0, -1.0), sigmaOPK(-1.0, -1.0, -1.0);
        uncertainties.translationSigma(i, sigmaXYZ);
        uncertainties.rotationSigmaOPK(i, pose.R, sigmaOPK);
        sigmaOPK *= 180.0 / M_PI;
        ext.out() << name << ' ' << out.x() << ' ' << out.y() << ' ' << out.z() << ' ' << o << ' ' << p << ' ' << k
                  << ' ' << sigmaXYZ.x() << ' ' << sigmaXYZ.y() << ' ' << sigmaXYZ.z() << ' ' << sigmaOPK.x() << ' '
                  << sigmaOPK.y() << ' ' << sigmaOPK.z() << '\n';
        err.out() << name << ", " << image.cameraIndex() << ", " << image.cameraUniqueName() << ", " << out.x() << ", "
                  << out.y() << ", " << out.z() << ", " << sigmaXYZ.x() << ", " << sigmaXYZ.y() << ", " << sigmaXYZ.z()
                  << ", " << image.xyzPos.x() << ", " << image.xyzPos.y() << ", " << image.xyzPos.z() << ", "
                  << image.xyzAccuracy.x() << ", " << image.xyzAccuracy.y() << ", " << image.xyzAccuracy.z() << ", "
                  << image.gpsInlierProbability << '\n';
        pos.out() << name << ',' << out.x() << ',' << out.y() << ',' << out.z() << '\n';

        const Eigen::Matrix3d W = worldToCamera(image);
        if (model.type() == CameraPerspective) {
            Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
            K(0, 0) = K(1, 1) = model.focalLength();
            K(0, 2) = model.principalPoint().x();
            K(1, 2) = model.principalPoint().y();
            Eigen::Matrix<double, 3, 4> Rt;
            Rt.leftCols<3>() = W;
            Rt.col(3) = -W * pose.c;
            const Eigen::Matrix<double, 3, 4> P = K * Rt;
            pmat.out() << name << ' ';
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    pmat.out() << P(r, c) << ' ';
            pmat.out() << '\n';
        }

        metric.out() << name << ' ' << model.width() << ' ' << model.height() << '\n';
        if (const auto* p5 = dynamic_cast<const PerspectiveCamera5*>(&model)) {
            metric.out() << p5->getFocal() << " 0 " << p5->getCx() << '\n';
            metric.out() << "0 " << p5->getFocal() << ' ' << p5->getCy() << '\n';
            metric.out() << "0 0 1\n";
            metric.out() << p5->getRD1() << ' ' << p5->getRD2() << ' ' << p5->getRD3() << '\n';
            metric.out() << p5->getTD1() << ' ' << p5->getTD2() << '\n';
        }
        metric.out() << pose.c.x() << ' ' << pose.c.y() << ' ' << pose.c.z() << '\n';
        for (int r = 0; r < 3; ++r)
            metric.out() << W(r, 0) << ' ' << W(r, 1) << ' ' << W(r, 2) << '\n';
    }
    bool ok = true;
    for (ResultFile* f : {&wgs, &ext, &err, &pos, &pmat, &metric})
        ok = f->close() && ok;
    if (controlPoints.controlPoints.size() > 2)
        ok = writeControlPointFiles(param, converter, controlPoints) && ok;
    ok = writeInteriorFiles(param, models) && ok;
    log_info() << "writeCalibrationResults done";
    return ok;
}

bool writeMatchesDistributed(const Param& param, const CameraImageVector& cameras, const PointTrackVector& tracks,
                             const PointTrackControlVector& controlPoints)
{
    ResultFile orima(paramsTpOrimaPath(param));
    ResultFile bingo(paramsTpBingoPath(param));
    ResultFile own(paramsTpZomraPath(param));
    ResultFile ssk(paramsSSKphotoPath(param));
    bingo.out().setRealNumberPrecision(5);
    orima.out().setRealNumberPrecision(4);
    ssk.out().setRealNumberPrecision(6);
    own.out().setRealNumberNotation(QTextStream::SmartNotation);
    const QString title = QStringLiteral("Writing tie points");
    const QString pad(45, ' ');
    ProgressStatusService* progress = serviceProgress();
    progress->setProgress(0, title);
    bool stopped = false;
    const std::size_t n = cameras.size();
    for (std::size_t c = 0; c < n; ++c) {
        if (progress->shouldStop()) {
            stopped = true;
            break;
        }
        const CameraImage& image = cameras[c];
        if (!image.isCal || !image.calibCamera || !image.calibCamera->model())
            continue;
        const AbstractCamera& model = *image.calibCamera->model();
        const double W = model.width(), H = model.height(), px = model.pixelSizeUm();
        const double Sw = W * px / 1000.0, Sh = H * px / 1000.0;
        auto mm = [&](const Eigen::Vector2d& p) {
            return Eigen::Vector2d((p.x() - 0.5 * W) * Sw / W, (p.y() - 0.5 * H) * -Sh / H);
        };
        const QString base = file::basename(image.fileName);
        own.out() << base << '\n';
        bingo.out() << base << " H_" << Sw << '_' << Sh << '\n';
        ssk.out() << "begin photo_measurements " << base << " strip_id 1      version 2.0\n";
        const int cam = int(c);
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t) {
            const PointTrack& track = tracks.tracks[t];
            for (const CalibratedImagePoint& obs : track.points) {
                if (obs.cam != cam)
                    continue;
                const Eigen::Vector2d m = mm(obs.p2);
                if (track.useInBundle) {
                    orima.out() << pad << base << pad << qSetFieldWidth(4) << track.index + 1 << "   "
                                << qSetFieldWidth(2) << m.x() << "   " << m.y() << "   0   M" << qSetFieldWidth(0) << '\n';
                    bingo.out() << track.index + 1001 << ' ' << m.x() << ' ' << m.y() << '\n';
                    ssk.out() << track.index + 10001 << ' ' << m.x() << ' ' << m.y() << ' ' << m.x() << ' ' << m.y()
                              << "  1 85\n";
                }
                own.out() << qulonglong(1001 + t) << ' ' << obs.p2.x() - 0.5 << ' ' << obs.p2.y() - 0.5 << ' '
                          << obs.scale << '\n';
            }
        }
        for (const PointTrackControl& gcp : controlPoints.controlPoints) {
            for (const CalibratedImagePoint& obs : gcp.points) {
                if (obs.cam != cam)
                    continue;
                const Eigen::Vector2d m = mm(obs.p2);
                orima.out() << pad << base << pad << 'g' << gcp.label << "   " << m.x() << "   " << m.y()
                            << "   0   G\n";
                bingo.out() << "GCP_" << gcp.label << ' ' << m.x() << ' ' << m.y() << '\n';
                own.out() << "MTP_" << gcp.label << ' ' << obs.p2.x() - 0.5 << ' ' << obs.p2.y() - 0.5 << ' '
                          << obs.scale << '\n';
                ssk.out() << gcp.id << ' ' << m.x() << ' ' << m.y() << ' ' << m.x() << ' ' << m.y() << "  1 85\n";
            }
        }
        bingo.out() << "-99\n";
        own.out() << "-99\n";
        ssk.out() << "end photo_measurements\n\n";
        progress->setProgress(int(100 * (c + 1) / n), title);
    }
    bool ok = true;
    for (ResultFile* f : {&orima, &bingo, &own, &ssk})
        ok = f->close() && ok;
    if (stopped)
        log_error() << "Writing tie points stopped: the tie-point files are incomplete";
    log_info() << "writeMatchesDistributed done ";
    return ok && !stopped;
}

bool readUncertaintyReport(calibrationUncertainties::CalibrationUncertaintiesReport& report, const QString& path)
{
    report = calibrationUncertainties::CalibrationUncertaintiesReport();
    try {
        if (calibrationUncertainties::readReportCovarianceData(report, path))
            return true;
    } catch (const std::exception& e) {
        log_debug() << "Covariance data <" << path << ">: " << e.what();
    }
    report = calibrationUncertainties::CalibrationUncertaintiesReport();
    return false;
}

bool saveParameters(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                    PointTrackVector& tracks, PointTrackControlVector& controlPoints)
{
    calibrationUncertainties::CalibrationUncertaintiesReport uncertainties;
    const QString covariancePath = resultsAbsoluteUncertaintiesPath(param);
    if (!readUncertaintyReport(uncertainties, covariancePath))
        log_info() << "Reading covariance data for report failed: " << covariancePath;
    try {
        const auto models = createActiveCameraMap(cameras);
        if (!param.initial().exportCameraParamsAATBBA)
            return true;
        serviceApplicationState()->setProcessingStep(7);
        file::mkdir(paramsDir(param));
        bool ok = writeCalibrationResults(param, converter, models, cameras, controlPoints, uncertainties);
        log_info() << "writeMatchesDistributed";
        std::vector<int> counts(cameras.size(), 0);
        int progress = -1;
        Bundle::filterTracksGrid(counts, cameras, tracks, 10.0, progress, QStringLiteral("Extract tie points for export"));
        int next = 0;
        for (PointTrack& t : tracks.tracks)
            if (t.useInBundle)
                t.index = next++;
        for (PointTrackControl& g : controlPoints.controlPoints)
            g.id = static_cast<unsigned long>(next++);
        ok = writeMatchesDistributed(param, cameras, tracks, controlPoints) && ok;
        return ok;
    } catch (const std::exception& e) {
        log_error() << "Saving parameters: " << e.what() << "!";
    }
    return false;
}

bool saveTracks(const Param& param, const ProcCoordConverter& converter, const PointTrackVector& tracks)
{
    if (!param.initial().saveTracksAsLas)
        return true;
    file::mkdir(initialResultsDir(param));
    QString wkt = converter.outCS.wkt();
    double x = converter.outCS.offset.x(), y = converter.outCS.offset.y(), z = converter.outCS.offset.z();
    for (const std::size_t minImages : {std::size_t(2), std::size_t(3)}) {
        std::vector<Eigen::Vector3d> points;
        std::vector<color::rgb_t> colours;
        for (const PointTrack& t : tracks.tracks) {
            if (t.points.size() < minImages)
                continue;
            points.push_back(t.p3);
            colours.push_back({std::uint8_t((t.color >> 16) & 0xFF), std::uint8_t((t.color >> 8) & 0xFF),
                               std::uint8_t(t.color & 0xFF)});
        }
        io::PCLWriter writer;
        writer.setPoints(points);
        writer.setColors(colours);
        writer.setWKT(wkt);
        writer.setOffset(x, y, z);
        const QString path = resultsTracksLASPath(param, minImages);
        if (!writer.save(path)) {
            log_error() << "Cannot write the tie points <" << path << ">";
            return false;
        }
    }
    return true;
}

} // namespace zomra
