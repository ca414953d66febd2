#include "Specimen.h"

#include <QDebug>
#include <cmath>

using namespace Measurements;

void Specimen::setDiameter(const Length &diameter)
{
    m_diameter = diameter;
    m_initialDiameter = diameter;
}

void Specimen::setHeight(const Length &height)
{
    m_height = height;
    m_initialHeight = height;
}

Area Specimen::area() const
{
    return Area::fromDiameter(m_diameter);
}

Volume Specimen::volume() const
{
    return Volume::fromDiameterAndHeight(m_diameter, m_height);
}

Volume Specimen::initialVolume() const
{
    return Volume::fromDiameterAndHeight(m_initialDiameter, m_initialHeight);
}

// The factor k that makes the current cylinder lose dV when both dimensions
// (or, by the same convention, the height alone) are scaled by it. A record of
// (practically) zero volume gives 0, so its dimensions stay 0.
bool Specimen::shrinkFactor(const Volume &dV, const char *caller, double *factor) const
{
    const Volume current = volume();
    const double ratio = (current - dV) / current;
    const bool volumeGiven = current.value() > 1e-8 || current.value() < -1e-8;
    if (!dV.isValid() || (volumeGiven && !(ratio > 0.0))) {
        qWarning().noquote() << caller << "volume change refused:"
                             << QString::number(dV.toCubicMillimeters(), 'g', 6) << "mm3 of"
                             << QString::number(current.toCubicMillimeters(), 'g', 6)
                             << "mm3, specimen" << m_name;
        return false;
    }
    *factor = std::cbrt(ratio);
    return true;
}

bool Specimen::applyVolumeChange(const Volume &dV)
{
    double k = 0.0;
    if (!shrinkFactor(dV, Q_FUNC_INFO, &k))
        return false;
    m_diameter *= k;
    m_height *= k;
    return true;
}

bool Specimen::applyVolumeChangeToHeight(const Volume &dV)
{
    double k = 0.0;
    if (!shrinkFactor(dV, Q_FUNC_INFO, &k))
        return false;
    m_height *= k;
    return true;
}
