#pragma once

#include "AbstractOperation.h"

class ExperimentData;
class KinematicLoadingModel;
class LoadFrame;
class MaxPressureModel;
class QTimer;

// A constant-rate loading: one unit (the load frame or the shear carriage)
// moves down at the model's speed. Every scan stores a point, fails the run
// when the unit's force passes its configured maximum and ends it once the
// target deformation has held on enough consecutive scans. Where the test
// asks for it, the drainage is switched on once the effective vertical
// pressure passes the anisotropy pressure.
//
// The subclasses choose the unit, the deformation series and what a point
// stores; the shear and deviator variants filter anomalous points first.
// The parts the constant-rate loadings share with the stepped deviator.
namespace KinematicLoading {

enum Verdict { Store, Ignore, Anomalous };

// The anomalous-point filter. A move smaller than the settings' kinematic
// step from the watched series' last point is ignored and not counted; a
// jump of 4 × the speed (its mm/min read as mm) or more is anomalous and
// counted, until the count passes the criterion count by 2; a stored point
// clears the count. A series the logger lacks is always ignored.
Verdict judgePoint(const ExperimentData *watched, double currentMm, double speedMmPerMin, int &anomalousCount,
                   double *lastMm = nullptr);

// The saturation pore pressure (kPa) of the experiment's set-up.
double saturationPorePressure(const ProcessVariables *processVariables);

// The one-time drainage switch at the anisotropy pressure pa (kPa): when it
// is enabled and not yet done and the vertical pressure has passed pa plus
// the pore pressure gained since saturation, the pore volumeter is told to
// hold the present pore pressure; done (and announced) once it accepts.
// Returns whether the switch condition held on this call.
bool switchDrainage(AbstractOperation &operation, double anisotropyKpa);

} // namespace KinematicLoading

class KinematicLoadingOperation : public AbstractOperation
{
    Q_OBJECT

public:
    // The fastest speed the check accepts.
    static constexpr double MaxSpeedMmPerMin = 20.0;
    // The first point after the start waits this long after the poll period.
    static constexpr int StoreDelayMs = 3000;
    // A jump larger than this many minutes of travel is held back.
    static constexpr double AnomalousJumpFactor = 4.0;

    KinematicLoadingOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    KinematicLoadingModel *model() const { return m_model; }
    MaxPressureModel *maxPressureModel() const { return m_maxPressureModel; }
    QTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *storeTimer() const { return m_storeTimer; }
    int targetHitCount() const { return m_targetHitCount; }
    // Stops the scan and forgets the consecutive target hits.
    void reset();

    virtual LoadFrame *unit() const = 0;

public slots:
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }

protected:
    virtual ExperimentData *deformCurve() const = 0;
    virtual ExperimentData *relativeDeformCurve() const = 0;
    void writeDataPoint() override = 0;
    // The point the loading's curve begins with, before its first scan.
    // None by default: a row holds only values read, so the curve begins
    // with the first scan that stores (a row of zeros would state a load and
    // deformations the instrument never read).
    virtual void storeInitialPoint() {}

    bool begin() override;
    bool stopUnits() override;

    // Whether a point with the watched deformation (mm) may be stored; counts
    // the points held back. A series the logger lacks stores nothing.
    bool acceptPoint(const QString &watchedSeries, double currentMm);
    bool targetDeformReached() const;
    int pollPeriodMs() const;

    bool m_readAllSensors = false;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();
    // The one-time drainage switch at the anisotropy pressure.
    void scanTimeout();

private:
    KinematicLoadingModel *m_model;
    MaxPressureModel *m_maxPressureModel;
    QTimer *m_scanTimer;
    QTimer *m_storeTimer;
    int m_targetHitCount = 0;
};
