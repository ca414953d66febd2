#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

class LoadFrame;
class Volumeter;

// Brings the specimen of a triaxial test into the anisotropic stress state:
// on top of the cell pressure the load frame holds the anisotropic pressure
// over the specimen's area (at least the frame's friction force), with the
// drainage of the test type. Ends when the load frame holds the force, and
// releases the load frame at the end.
//
// Test types (TriaxialTestType): unconsolidated undrained has no anisotropic
// state; consolidated undrained holds the pore volumeter's pressure;
// consolidated drained for strength releases the pore volumeter; drained for
// deformation and an unset type have no anisotropic state.
class ConsolidationAnisotropicOperation : public AbstractOperation
{
    Q_OBJECT

public:
    // The test type before one is given.
    static constexpr int Unset = -1;

    ConsolidationAnisotropicOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    int experimentType() const { return m_experimentType; }
    Measurements::Pressure anisotropicPressure() const { return m_anisotropicPressure; }
    Measurements::Speed anisotropicSpeed() const { return m_anisotropicSpeed; }

public slots:
    void setAnisotropicPressure(Measurements::Pressure pressure);
    void setAnisotropicSpeed(Measurements::Speed speed);
    void setExperimentType(int type);

protected:
    bool begin() override;
    bool stopUnits() override;
    bool setSpeedScaling(bool on) override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);

private:
    Measurements::Force frictionForce() const;
    Measurements::Area specimenArea() const;
    // The message for a type without an anisotropic state; empty for types 1 and 2.
    QString typeRefusal() const;

    int m_experimentType = Unset;
    Measurements::Pressure m_anisotropicPressure = Measurements::Pressure::fromKilopascals(0.0);
    Measurements::Speed m_anisotropicSpeed = Measurements::Speed::fromMillimetersPerMinute(0.2);
    LoadFrame *m_loadFrame;
    Volumeter *m_poreVolumeter;
};
