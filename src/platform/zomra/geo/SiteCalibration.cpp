#include "zomra/geo/CoordSystem.h"

#include "zomra/geo/GeoInternal.h"

#include <cmath>

namespace zomra::geo {

bool OutCoordSystem::valid() const { return (isProjCS() || isArbitraryCS()) && offset.allFinite(); }

bool OutCoordSystem::validWktOut(const QString& wkt)
{
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && (impl->type == WktProjected || impl->type == WktArbitrary);
}

void SiteCalibration::set(const SystemDef& projDef, const RigidTransform3D& t)
{
    set(CoordSystem(projDef), t);
}

void SiteCalibration::set(const CoordSystem& projCS, const RigidTransform3D& t)
{
    m_projCS = projCS;
    m_transf = t;
    m_enabled = true;
}

bool SiteCalibration::equal(const SiteCalibration& o) const
{
    if (m_enabled != o.m_enabled)
        return false;
    if (!m_enabled)
        return true;
    constexpr double tol = 1e-9;
    const RigidTransform3D& a = m_transf;
    const RigidTransform3D& b = o.m_transf;
    const double tScale = std::max(1.0, std::max(a.t.cwiseAbs().maxCoeff(), b.t.cwiseAbs().maxCoeff()));
    return m_projCS.equal(o.m_projCS) && (a.R.matrix() - b.R.matrix()).cwiseAbs().maxCoeff() <= tol &&
           (a.t - b.t).cwiseAbs().maxCoeff() <= tol * tScale &&
           std::abs(a.s - b.s) <= tol * std::max(1.0, std::abs(a.s));
}

bool SiteCalibration::changeProjCSLinearUnit(LinearUnits unit)
{
    CoordSystem cs = m_projCS;
    const double before = cs.linearUnitFactor();
    if (!cs.setLinearUnit(unit))
        return false;
    // Coordinates in the new unit are old * before / after; the scale takes
    // the reverse factor so that the output coordinates do not move.
    m_transf.s *= cs.linearUnitFactor() / before;
    m_projCS = cs;
    return true;
}

} // namespace zomra::geo
