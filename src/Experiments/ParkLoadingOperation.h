#pragma once

#include "LoadFrameOperation.h"

#include <QMutex>
#include <QTimer>

// Drives a unit up to its home end stop at the end of a test, at the unit's
// configured maximum speed. It ends with success at the end stop or, with a
// warning in the message log, after 120 s without it; a unit without a
// maximum speed is released but not moved, and the operation ends at once
// with a warning.
// The first end-stop report after the start only tells where the drive was.
// A release of the regulator that the board does not carry out fails the
// parking with its reason: the load held would keep the drive from its end
// stop; so does a move the board refuses, the drive staying where it stood.
class ParkLoadingOperation : public LoadFrameOperation
{
    Q_OBJECT

public:
    static constexpr int OperationTimeoutMs = 120000;

    ParkLoadingOperation(LoadFrame *unit, const QString &unitText, ProcessVariables *processVariables,
                         Logger *logger, QObject *parent = nullptr);

    static ParkLoadingOperation *forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                              QObject *parent = nullptr);
    static ParkLoadingOperation *forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                                QObject *parent = nullptr);
    // The second frame of the double compression, on the shear device's place.
    static ParkLoadingOperation *forSecondLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                                    QObject *parent = nullptr);

    QString unitText() const { return m_unitText; }
    const QTimer *operationTimer() const { return m_operationTimer; }

protected:
    bool begin() override;
    bool stopUnits() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameEndstopChanged(int endstops);
    void onOperationTimerTimeout();
    void onUnlockRefused();
    // The board took the regulator's release: the drive may move now.
    void onUnlockTaken();
    void onMotionRefused();

private:
    // Why the run fails when the board refused `command` (StepperUnit::RefusedCommand).
    QString refusal(int command) const;
    QString m_unitText;
    bool m_parked = false;
    int m_speedMmPerMin = 0;
    bool m_moveSent = false;
    int m_endStopEvents = -1;
    bool m_driveLeftAlone = false; // no maximum speed: the run did not touch the unit
    QTimer *m_operationTimer;
    QMutex m_mutex;
};
