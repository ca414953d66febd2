#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

#include <QTimer>

class Volumeter;

// Brings one volumeter's pressure down to zero at the end of a triaxial test.
// A pressure of at most twice the threshold (or none readable) needs nothing;
// otherwise the volumeter is commanded to 0 Pa and the run ends once the
// pressure is below the threshold, or after 10 minutes with a warning that
// names the pressure left. Both ends are a success: the chains go on. A zero
// target or lock the board refuses fails the run, naming the command and the
// volumeter: the pressure stays on the specimen.
class ResetPressureOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 1500;
    static constexpr int TimeLimitMs = 600000;

    ResetPressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    static ResetPressureOperation *forCellVolumeter(ProcessVariables *processVariables, Logger *logger,
                                                    QObject *parent = nullptr);
    static ResetPressureOperation *forPoreVolumeter(ProcessVariables *processVariables, Logger *logger,
                                                    QObject *parent = nullptr);

    Volumeter *volumeter() const { return m_volumeter; }
    QString volumeterName() const { return m_volumeterName; }
    Measurements::Pressure unloadThreshold() const { return m_unloadThreshold; }
    // A pressure the reset would unload: above what needs no unloading.
    static bool needsUnloading(Measurements::Pressure pressure);
    const QTimer *pollTimer() const { return &m_pollTimer; }
    // The 10-minute limit of the present run; inactive once the run has ended.
    const QTimer *timeLimitTimer() const { return &m_timeLimitTimer; }

    // Ends the run with success when it is running.
    void stopOperation();

protected:
    bool begin() override;
    bool stopUnits() override;
    bool setSpeedScaling(bool on) override;

private:
    // The operation on the volumeter, named in the messages by name.
    static ResetPressureOperation *forVolumeter(Volumeter *volumeter, const QString &name,
                                                ProcessVariables *processVariables, Logger *logger, QObject *parent);
    void onPollTimeout();
    void onTimeLimit();

    Volumeter *m_volumeter = nullptr;
    QString m_volumeterName;
    static constexpr double UnloadThresholdKpa = 3.0;
    Measurements::Pressure m_unloadThreshold = Measurements::Pressure::fromKilopascals(UnloadThresholdKpa);
    QTimer m_pollTimer;
    QTimer m_timeLimitTimer;
    QMetaObject::Connection m_refusalWatch; // the volumeter's commandRefused while the run lasts
};

// Sets the drainage of the specimen before the deviator loading: drained
// (type 0) the pore volumeter holds the pore pressure, or, waiting for the
// anisotropy, its regulator is released until the deviator loading switches
// the drainage on; undrained (type 1) the pore volumeter is released. Ends
// with success in the next turn of the event loop.
class DrainageSelectOperation : public AbstractOperation
{
    Q_OBJECT

public:
    enum DrainageType { Drained = 0, Undrained = 1 };

    DrainageSelectOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    int type() const { return m_drainageType; }
    bool waitForAnisotropy() const { return m_waitForAnisotropy; }
    void setWaitForAnisotropy(bool wait) { m_waitForAnisotropy = wait; }

public slots:
    void setType(int type);

protected:
    bool begin() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;

private:
    bool m_waitForAnisotropy = false;
    int m_drainageType = Undrained;
};
