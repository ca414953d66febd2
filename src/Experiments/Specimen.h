#pragma once

// The record of the specimen under test: laboratory name, database identity,
// dimensions at set-up and now, in-situ data and the per-specimen constants of
// the loading programmes. A plain value class handed around by pointer.

#include "Measurements.h"
#include "TriaxialTestType.h"

#include <QString>

class Specimen
{
public:
    Specimen() = default;

    // Triaxial scheme, a TriaxialTestType code; selects the load frame's
    // deviator multiplier (any other value: no multiplier).
    int triaxialType = 0;
    // Deviator loading mode: 0 static, 1 kinematic, 2 kinematic with
    // unloading, 3 kinematic under pressure.
    int loadingType = 0;

    int id() const { return m_id; }
    bool hasId() const { return m_id != -1; }
    QString name() const { return m_name; }
    int soilType() const { return m_soilType; }
    int frozenState() const { return m_frozenState; }
    Measurements::Length diameter() const { return m_diameter; }
    Measurements::Length height() const { return m_height; }
    Measurements::Length initialDiameter() const { return m_initialDiameter; }
    Measurements::Length initialHeight() const { return m_initialHeight; }
    Measurements::Length depth() const { return m_depth; }
    Measurements::Density density() const { return m_density; }
    Measurements::Pressure naturalPressure() const { return m_naturalPressure; }
    Measurements::Pressure buildingPressure() const { return m_buildingPressure; }
    double k0() const { return m_k0; }
    double t50() const { return m_t50; } // minutes
    Measurements::Speed speedCD() const { return m_speedCD; }
    Measurements::Speed speedCU() const { return m_speedCU; }
    Measurements::Speed loadingSpeed() const { return m_loadingSpeed; }

    void setId(int id) { m_id = id; }
    void setName(const QString &name) { m_name = name; }
    void setSoilType(int soilType) { m_soilType = soilType; }
    void setFrozen(bool frozen) { m_frozenState = frozen ? 1 : 0; }
    // Both set the current and the initial value.
    void setDiameter(const Measurements::Length &diameter);
    void setHeight(const Measurements::Length &height);
    void setDepth(const Measurements::Length &depth) { m_depth = depth; }
    void setDensity(const Measurements::Density &density) { m_density = density; }
    void setNaturalPressure(const Measurements::Pressure &pressure) { m_naturalPressure = pressure; }
    void setBuildingPressure(const Measurements::Pressure &pressure) { m_buildingPressure = pressure; }
    void setK0(double k0) { m_k0 = k0; }
    void setT50(double minutes) { m_t50 = minutes; }
    void setSpeedCD(const Measurements::Speed &speed) { m_speedCD = speed; }
    void setSpeedCU(const Measurements::Speed &speed) { m_speedCU = speed; }

    Measurements::Area area() const;
    Measurements::Volume volume() const;
    Measurements::Volume initialVolume() const;
    Measurements::Length diameterChange() const { return m_initialDiameter - m_diameter; }
    Measurements::Length heightChange() const { return m_initialHeight - m_height; }
    Measurements::Volume volumeChange() const { return initialVolume() - volume(); }

    // Shrink the specimen so that it loses the volume dV, scaling the current
    // diameter and height by the same factor (cube root of the volume ratio),
    // or with that factor the height only. A change that would take away the
    // whole volume or more, or an invalid change, is refused and logged: the
    // dimensions stay as they are and the result is false.
    bool applyVolumeChange(const Measurements::Volume &dV);
    bool applyVolumeChangeToHeight(const Measurements::Volume &dV);

private:
    bool shrinkFactor(const Measurements::Volume &dV, const char *caller, double *factor) const;

    int m_id = -1;
    QString m_name;
    int m_soilType = -1;
    int m_frozenState = -1; // -1 unset, 0 thawed, 1 frozen, 2 other (viewer only)
    Measurements::Length m_diameter;
    Measurements::Length m_height;
    Measurements::Length m_initialDiameter;
    Measurements::Length m_initialHeight;
    Measurements::Length m_depth;
    Measurements::Density m_density = Measurements::Density(Measurements::detail::nan());
    Measurements::Pressure m_naturalPressure = Measurements::Pressure(Measurements::detail::nan());
    Measurements::Pressure m_buildingPressure;
    double m_k0 = 0.7;
    double m_t50 = 0.0;
    Measurements::Speed m_speedCD = Measurements::Speed::fromMillimetersPerMinute(0.2);
    Measurements::Speed m_speedCU = Measurements::Speed::fromMillimetersPerMinute(0.2);
    Measurements::Speed m_loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(0.2);
};
