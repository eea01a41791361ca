#include "libzomra/params/zomra_param_p.h"

#include "libzomra/io/zomra_processing_area_xml.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <cmath>

namespace zomra {

namespace {
const char* const kVersion = "3.0.17";

// Registered when this file is linked in, which every user of Param does:
// queued connections carrying a Param then work without further set-up.
const int kParamMetaTypeId = qRegisterMetaType<Param>("zomra::Param");
} // namespace

Param::Pimpl::Pimpl(const QString& name, const QString& workspace, const Inputs& inputs)
    : inputs(inputs),
      outCSDef(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0), -1, -1)
{
    project.name = name;
    project.workspace = workspace;
    project.projectVersion = QString::fromLatin1(kVersion);
}

Param::Param(const QString& name, const QString& workspace, const Inputs& inputs)
    : m_d(std::make_unique<Pimpl>(name, workspace, inputs))
{
    (void)kParamMetaTypeId;
}

Param::Param(const QString& name, const QString& workspace) : Param(name, workspace, Inputs()) {}

Param::Param(const Param& other) : m_d(std::make_unique<Pimpl>(*other.m_d)) {}

Param& Param::operator=(const Param& other)
{
    if (this != &other)
        *m_d = *other.m_d;
    return *this;
}

Param::~Param() = default;

void Param::clear()
{
    *m_d = Pimpl();
}

// --- identity and paths ------------------------------------------------------

const QString& Param::name() const
{
    return m_d->project.name;
}

void Param::setName(const QString& name)
{
    m_d->project.name = name;
}

void Param::setWorkspace(const QString& workspace)
{
    m_d->project.workspace = workspace;
}

const QString& Param::projectVersion() const
{
    return m_d->project.projectVersion;
}

const QString& Param::templateToLoad() const
{
    return m_d->project.templateToLoad;
}

bool Param::needsRoiConvertion() const
{
    return m_d->project.needsRoiConvertion;
}

void Param::setProjectFile(const QString& path)
{
    m_d->project.workspace = file::dirname(path);
    m_d->project.name = file::basename(path);
}

QString Param::path() const
{
    return m_d->project.workspace + QLatin1Char('/') + m_d->project.name + QStringLiteral(".zrd");
}

QString Param::workspaceDir() const
{
    return m_d->project.workspace + QLatin1Char('/');
}

bool Param::isDefined() const
{
    return !m_d->project.name.isEmpty() && !m_d->project.workspace.isEmpty();
}

QString Param::version()
{
    return QString::fromLatin1(kVersion);
}

void Param::updateProjectVersion()
{
    m_d->project.projectVersion = version();
}

// --- parts of the record -----------------------------------------------------

const ProcessingOptions& Param::processingOptions() const
{
    return m_d->options;
}

ProcessingOptions& Param::processingOptions()
{
    return m_d->options;
}

const InitialParams& Param::initial() const
{
    return m_d->options.initial;
}

InitialParams& Param::initial()
{
    return m_d->options.initial;
}

const DenseParams& Param::dense() const
{
    return m_d->options.dense;
}

DenseParams& Param::dense()
{
    return m_d->options.dense;
}

const OrthoParams& Param::ortho() const
{
    return m_d->options.ortho;
}

OrthoParams& Param::ortho()
{
    return m_d->options.ortho;
}

const IndexParams& Param::index() const
{
    return m_d->options.index;
}

IndexParams& Param::index()
{
    return m_d->options.index;
}

const Inputs& Param::inputs() const
{
    return m_d->inputs;
}

Inputs& Param::inputs()
{
    return m_d->inputs;
}

const std::shared_ptr<RegionOfInterest>& Param::roi() const
{
    return m_d->roi;
}

std::shared_ptr<RegionOfInterest>& Param::roi()
{
    return m_d->roi;
}

bool Param::hasRoi() const
{
    return m_d->roi != nullptr;
}

const geo::SystemDef& Param::outCSDef() const
{
    return m_d->outCSDef;
}

geo::SystemDef& Param::outCSDef()
{
    return m_d->outCSDef;
}

void Param::setRunFirstStep(bool run)
{
    m_d->options.initial.runStep = run;
}

void Param::setRunSecondStep(bool run)
{
    m_d->options.dense.runStep = run;
}

void Param::setRunThirdStep(bool run)
{
    m_d->options.ortho.runStep = run;
}

bool Param::runFirstStep() const
{
    return m_d->options.initial.runStep;
}

bool Param::runSecondStep() const
{
    return m_d->options.dense.runStep;
}

bool Param::runThirdStep() const
{
    return m_d->options.ortho.runStep;
}

// --- derived queries ---------------------------------------------------------

bool Param::emptyInputs() const
{
    return m_d->inputs.images.empty();
}

bool Param::noGeotaggedImages() const
{
    return m_d->inputs.noGeotaggedImages() == 0;
}

bool Param::isAlternative() const
{
    return m_d->options.initial.calibrationMethod == CalibrationAlternative;
}

QString Param::projectTypeName() const
{
    switch (m_d->options.initial.calibrationMethod) {
    case CalibrationAlternative: return QStringLiteral("Alternative");
    case CalibrationGeolocationBased: return QStringLiteral("Geolocation Based");
    case CalibrationRelativePipeline: return QStringLiteral("Relative pipeline");
    default: return QStringLiteral("Standard");
    }
}

QString Param::unitXYName() const
{
    return m_d->inputs.outCS.unit();
}

QString Param::unitZName() const
{
    return m_d->inputs.outCS.linearUnit().first;
}

double Param::unitFactor() const
{
    return m_d->inputs.outCS.linearUnitFactor();
}

bool Param::isMeters() const
{
    return m_d->inputs.outCS.inMeters();
}

// --- processing area ---------------------------------------------------------

void Param::setOutputRoi(const QVector<QPointF>& points)
{
    if (points.isEmpty()) {
        m_d->roi.reset();
        return;
    }
    RegionOfInterest::Ring ring;
    ring.reserve(static_cast<std::size_t>(points.size()));
    for (const QPointF& p : points)
        ring.emplace_back(p.x(), p.y());
    // A new object, never the shared one: copies of this set keep their area.
    m_d->roi = std::make_shared<RegionOfInterest>(QStringLiteral("Processing Area"), ring);
}

bool Param::setRoi(const QVector<QPointF>& points)
{
    QVector<QPointF> converted;
    converted.reserve(points.size());
    for (const QPointF& p : points) {
        Eigen::Vector2d out;
        if (!io::areaVertexToOutput(m_d->inputs, p.x(), p.y(), out)) {
            m_d->roi.reset();
            return false;
        }
        converted.append(QPointF(out.x(), out.y()));
    }
    setOutputRoi(converted);
    return true;
}

} // namespace zomra
