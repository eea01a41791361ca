#include "libzomra/ortho/farming/zomra_band_mapper.h"

#include "libzomra/params/zomra_inputs.h"

#include <map>
#include <set>

namespace zomrf {

Band::Band(const QString& name, int bandIndex, int groupIndex, double weight, double centralWavelength)
    : name(name), bandIndex(bandIndex), groupIndex(groupIndex), weight(weight), centralWavelength(centralWavelength)
{
}

void Band::qualify(const QString& prefix)
{
    name = prefix + QLatin1Char('_') + name;
}

BandMapper::BandMapper(const zomra::Inputs& inputs)
{
    m_groups = inputs.groups();
    std::map<int, const zomra::CameraData*> cameraOfGroup;
    for (std::size_t i = 0; i < inputs.images.size(); ++i) {
        const int group = m_groups.indexOf(inputs.images[i].group);
        if (group >= 0)
            cameraOfGroup[group] = &inputs.camera(i);
    }
    for (QString& g : m_groups)
        g.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (const auto& [group, camera] : cameraOfGroup)
        addBands(*camera, group);

    std::set<QString> names;
    bool clash = false;
    for (const Band& b : m_bands)
        clash = !names.insert(b.name).second || clash;
    if (clash)
        for (Band& b : m_bands)
            b.qualify(m_groups.at(b.groupIndex));
    for (const Band& b : m_bands)
        m_variableNames << b.name;
}

void BandMapper::addBands(const zomra::CameraData& camera, int groupIndex)
{
    for (std::size_t i = 0; i < camera.bands.size(); ++i) {
        const zomra::band_t& band = camera.bands[i];
        QString name;
        if (band.name.isEmpty() || band.name == QLatin1String("Unknown")) {
            name = QStringLiteral("band%1").arg(i);
        } else {
            name = band.name.toLower();
            name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
            if (name.at(0).isNumber())
                name.prepend(QLatin1Char('b'));
        }
        m_bands.emplace_back(name, static_cast<int>(i), groupIndex, band.weight, band.centralWaveLength);
    }
}

const Band& BandMapper::lookup(const QString& name) const
{
    static const Band kInvalid;
    for (const Band& b : m_bands)
        if (b.name == name)
            return b;
    return kInvalid;
}

std::vector<Band> BandMapper::bands(int groupIndex) const
{
    std::vector<Band> out;
    for (const Band& b : m_bands)
        if (b.groupIndex == groupIndex)
            out.push_back(b);
    return out;
}

} // namespace zomrf
