#pragma once

#include "Measurements.h"
#include "ShearPanel.h"

class KinematicShearExperimentM1;
class LoadFrame;
class StaticShearExperimentM1;
class Ui_ShearExperimentViewM1;

// The direct-shear panel of the second sequencer variant (67 static, 68
// kinematic, the shear at main [4]), with the unloading of the shear carriage
// after a frozen test: down to its lower end stop, 2 s later back up to its
// upper one, at the reducer's highest speed.
class ShearExperimentViewM1 : public ShearPanel
{
    Q_OBJECT

public:
    static constexpr int UnloadPauseMs = 2000;

    ShearExperimentViewM1(StaticShearExperimentM1 *experiment, QJsonObject *description, QWidget *parent);
    ShearExperimentViewM1(KinematicShearExperimentM1 *experiment, QJsonObject *description, QWidget *parent);
    ~ShearExperimentViewM1() override;

    // An unloading is under way.
    bool isUnloading() const { return bool(m_endStopConnection); }

protected:
    void runFinishedNormally() override;

private slots:
    void on_btnUnloadShearAfterFroze_clicked();
    void endStopChangedShearDevice(int code);

private:
    ShearExperimentViewM1(ExperimentSequencer *experiment, ExperimentType type, QJsonObject *description,
                          QWidget *parent);
    // The shear device and its highest speed; false (logged) when either is
    // missing.
    bool shearDrive(LoadFrame **device, Measurements::Speed *speed) const;
    void endUnloading(LoadFrame *device, const char *why, int code);

    Ui_ShearExperimentViewM1 *ui;
    QMetaObject::Connection m_endStopConnection;
};
