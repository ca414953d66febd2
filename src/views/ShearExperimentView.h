#pragma once

#include "ShearPanel.h"

class KinematicShearExperiment;
class StaticShearExperiment;
class Ui_ShearExperimentView;

// The direct-shear panel of the first sequencer variant: static (65) and
// kinematic (66) shear, the shear at main [3].
class ShearExperimentView : public ShearPanel
{
    Q_OBJECT

public:
    ShearExperimentView(StaticShearExperiment *experiment, QJsonObject *description, QWidget *parent);
    ShearExperimentView(KinematicShearExperiment *experiment, QJsonObject *description, QWidget *parent);
    ~ShearExperimentView() override;

private:
    ShearExperimentView(ExperimentSequencer *experiment, ExperimentType type, QJsonObject *description,
                        QWidget *parent);

    Ui_ShearExperimentView *ui;
};
