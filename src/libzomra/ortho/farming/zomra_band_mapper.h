#pragma once
// The formula variable of every band of every image group of a project.
//
// Each band of a group's camera gets a variable name made from its band
// name: lower case, blanks and "." replaced by "_", a "b" before a leading
// digit, "band<i>" for an unnamed or "Unknown" band. When two bands of the
// project end up with the same name, every band is qualified with its
// group's name ("<group>_<name>"). Group names have their blanks replaced by
// "_". Read-only after construction; lookups may run on any thread.

#include <QString>
#include <QStringList>

#include <vector>

namespace zomra {
class CameraData;
class Inputs;
} // namespace zomra

namespace zomrf {

struct Band {
    QString name = QStringLiteral("invalid_band"); // the variable name
    int bandIndex = -1;                            // in the camera's band list
    int groupIndex = -1;                           // in BandMapper::groups()
    double weight = -1.0;                          // from the camera's band list
    double centralWavelength = 0.0;                // nm

    // The invalid band.
    Band() = default;
    Band(const QString& name, int bandIndex, int groupIndex, double weight, double centralWavelength);

    bool isValid() const { return bandIndex != -1 && groupIndex != -1; }
    // The name becomes prefix + "_" + name.
    void qualify(const QString& prefix);
};

class BandMapper
{
public:
    BandMapper() = default;
    // The bands of every image group: each group takes the camera of its
    // last image.
    explicit BandMapper(const zomra::Inputs& inputs);

    // Appends the bands of one camera for one group.
    void addBands(const zomra::CameraData& camera, int groupIndex);

    // The first band named exactly `name`, else the invalid band.
    const Band& lookup(const QString& name) const;
    // The bands of one group in band order.
    std::vector<Band> bands(int groupIndex) const;

    const QStringList& groups() const { return m_groups; }
    const std::vector<Band>& bands() const { return m_bands; }
    // The band names in the order of bands(): the variables formulas may use.
    const QStringList& variableNames() const { return m_variableNames; }

private:
    QStringList m_groups;
    std::vector<Band> m_bands;
    QStringList m_variableNames;
};

} // namespace zomrf
