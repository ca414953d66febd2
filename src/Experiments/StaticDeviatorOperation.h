#pragma once

#include "StaticLoadingOperation.h"

class StaticDeviatorModel;

// The stepped static loading of the triaxial deviator stage on the load frame.
// Each scan also tests the whole-test maximum deformation and, for an
// anisotropic stress state, switches the drainage on once the vertical
// pressure has reached the anisotropy pressure.
class StaticDeviatorOperation : public StaticLoadingOperation
{
    Q_OBJECT

public:
    StaticDeviatorOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SteppedLoadingModel *model() const override;
    StaticDeviatorModel *deviatorModel() const { return m_model; }
    // The additional vertical effective stress of the anisotropic state.
    MaxPressureModel *maxPressureModel() const override { return m_maxPressureModel; }

    // The saturation pore pressure of the set-up (kPa): its "VPD_porePressure_kPa"
    // when present, else its "VFS_porePressure_kPa", else 0.
    double saturationPorePressureKpa() const;

public slots:
    void scanTimeout() override;

protected:
    void writeDataPoint() override;
    void storeSummaryPoint() override;

private:
    void switchDrainage();

    StaticDeviatorModel *m_model;
    MaxPressureModel *m_maxPressureModel;
};
