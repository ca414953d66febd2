#pragma once

#include "AbstractOperation.h"
#include "ForceReads.h"
#include "Measurements.h"

#include <QElapsedTimer>
#include <QVector>

class LoadFrame;
class QTimer;

// A timed move of the load frame whose time runs from the board's answer to
// it, not from its sending: on a busy bus the command waits behind reads, and
// a move timed from its sending travels short.
class AnsweredMove
{
public:
    explicit AnsweredMove(QTimer *timer) : m_timer(timer) {}
    // Unlocks the frame and sends it down at `speed` for `ms`: the time runs
    // from the board's answer, or at once on a frame already moving down, of
    // which the board sends no new state. False when a command is not sent.
    bool moveDown(LoadFrame *frame, Measurements::Speed speed, int ms);
    // The frame's new state answers the move: the caller runs its time.
    bool answeredBy(int state);
    // The board refused the move awaited.
    bool refused();
    void run();
    void forget() { m_asked = false; }

private:
    QTimer *m_timer;
    int m_ms = 0;
    bool m_asked = false; // sent and not yet answered
};

// Brings the load frame back into contact with a specimen whose height has
// decreased: the frame moves down at its adjustment speed for the time the
// height change (times the adjustment coefficient) needs, from the board's
// answer to the move, and stops earlier at the contact force.
class DeformAdjustOperation : public AbstractOperation
{
    Q_OBJECT

public:
    // A height change up to this much more than the free play needs no approach.
    static constexpr double FreePlayUm = 70.0;
    static constexpr double ToleranceUm = 10.0;
    static constexpr double ContactForceN = 10.0;
    // A computed time below the shortest run is replaced by the fallback.
    static constexpr int ShortestRunMs = 1000;
    static constexpr int FallbackRunMs = 10000;

    DeformAdjustOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    const QTimer *operationTimer() const { return m_operationTimer; }

protected:
    bool begin() override;
    bool stopUnits() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameForceChanged(Measurements::Force force);
    void onOperationTimeout();
    void onFrameStateChanged(int state);
    void onFrameMotionRefused();

private:
    QTimer *m_operationTimer;
    LoadFrame *m_loadFrame;
    AnsweredMove m_move;
};

// Passes the gap between the piston and the specimen: the frame moves down at
// three times its adjustment speed for the time the gap needs, and stops
// earlier once the force has risen by the seating load (ForceSeating) over
// the force before the move: a gap smaller than expected does not load the
// specimen. The drive cannot stop at once: when the force has gone on rising,
// the frame backs off at a third of its adjustment speed until the force is
// within the seating load of the force before the move and, unless the test
// set that force (an anisotropic state) or it stood before a fresh run (its
// zero is refused), within the limit of a zero, so that
// the sensor is zeroed on a seated specimen, not under the overshoot (never
// further back than the passage came down). The force is read before the
// frame moves: a specimen that already carries more than a zero may take,
// a load the test did not set as its own, is not driven into; the frame
// backs off it to the contact force first (a drive that ran on while the
// program was away). That back-off only unloads the specimen, and may be
// fast: it starts at a third of the adjustment speed, and from the rate the
// readings fall at, the speed is set so that the contact force would be
// reached in UnloadApproachMs, never above the frame's maximum speed nor
// below a tenth of the start speed: fast under a large load, slowing as the
// force nears the contact force (once the fall left is too small to measure,
// at the rate the specimen's stiffness measured before gives). The reading at
// the contact force stops the frame, and the readings after the stop decide:
// a force still above it is backed off on at the slowest speed, so that the
// zero is taken where the frame stands, not on a reading of the move. The
// mean of the last force readings becomes
// the gap force of the process variables. While the frame moves the force
// is read as often as the bus allows (each read asked once the board has
// answered the last), not at the instrument's polling period: the passage
// runs at three times the adjustment speed, and a stiff specimen met between
// two polls a second apart would carry hundreds of newtons before the stop.
class GapCorrectionOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr double SpeedFactor = 3.0;
    // The back-off runs at the adjustment speed divided by this.
    static constexpr double BackOffDivisor = 3.0;
    // What the drive may travel on after its stop command, in milliseconds
    // of the passage's speed.
    static constexpr int StopLagMs = 1000;
    // The gap force is the mean of at most this many of the last readings.
    static constexpr int AveragedSamples = 3;
    // At the end of the passage time the frame stops, and the force read in
    // the last of this many rounds of readings after the stop decides
    // whether it met the specimen meanwhile; without them within the ceiling
    // the passage fails.
    static constexpr int ReadingsAfterStop = 2;
    static constexpr int SettleCeilingMs = 30000;
    // The force before the move is asked at most this many times.
    static constexpr int AskTries = 50;
    // A specimen found loaded before the move is backed off at most this far
    // (the travel of the frame's screw over a specimen) before the passage
    // fails with the load left on it.
    static constexpr double UnloadTravelMm = 10.0;
    // The back-off of a loaded specimen aims at the contact force this far
    // ahead at the rate the force falls: many readings, and the time of a
    // stop, before it.
    static constexpr int UnloadApproachMs = 3000;
    // The rate the force falls at is taken over at least this span of
    // readings at one speed, and a fall of at least this much (a fall within
    // the sensor's noise tells no rate).
    static constexpr int RateSpanMs = 300;
    static constexpr double RateFallN = 20.0;
    // The speed changes when the one wanted differs from it by this factor,
    // and grows by at most MaxSpeedUp at a change.
    static constexpr double SpeedStep = 1.5;
    static constexpr double MaxSpeedUp = 10.0;
    // Near the contact force the back-off of a loaded specimen slows down to
    // a third of the adjustment speed divided by this: on a stiff specimen
    // the few newtons between the contact force and no contact at all are a
    // fraction of a micrometre, which a faster drive crosses between two
    // readings of a busy bus.
    static constexpr double UnloadCrawlDivisor = 10.0;

    GapCorrectionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    const QTimer *operationTimer() const { return m_operationTimer; }
    Measurements::Length gap() const { return m_gap; }
    // A load that stood before a fresh run is not backed off (isSeated).
    bool keepsStandingLoad(const LoadFrame *) const override { return true; }

public slots:
    void setGap(Measurements::Length gap) { m_gap = gap; }

protected:
    bool begin() override;
    bool stopUnits() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameForceChanged(Measurements::Force force);
    void onOperationTimeout();
    void onReadingsRefreshed();
    // The board's answer to the move down: its time runs from the answer.
    void onFrameStateChanged(int state);
    void onFrameMotionRefused();
    void onFrameMotionAnswered();

private:
    // Keeps the gap force and stops the frame.
    void end();
    // The frame moves under the passage: down, or backing off.
    bool isMoving() const;
    Measurements::Speed passageSpeed() const;
    // The force is read before the frame moves; its answer decides the move.
    void askForceBeforeMove();
    void onForceBeforeMove(bool read);
    // Backs the frame off a specimen found loaded before the move, without
    // a move down, until the force is at the contact force (and the cell's
    // push on the piston); fails when it is not within UnloadTravelMm.
    void unload();
    double unloadedN() const;
    // The back-off's speed from the rate the readings fall at.
    void paceUnload(double newtons);
    // The slowest speed of that back-off, mm/min.
    double unloadCrawlSpeed() const;
    // A reading at the contact force stops the back-off; the readings after
    // the stop decide (onReadingsRefreshed): still above the contact force,
    // the frame backs off on at its slowest speed, and the zero that follows
    // the passage never goes by a reading taken while the frame moved.
    void stopUnloadAtContact();
    // Sends the back-off at `mmPerMinute`: the travel bound's timer runs for
    // the travel left at that speed. False (the passage failed) when the
    // command is not sent or the travel bound is reached.
    bool runUnload(double mmPerMinute);
    void failUnloadRefused();
    // The frame's maximum speed, mm/min: the unit's configured one, or the
    // passage's when none is configured.
    double unloadCeilingSpeed() const;
    // Stops the frame and waits for the readings after the stop, at most
    // SettleCeilingMs; fails the passage when the stop is not sent.
    void stopAndSettle();
    // One round of readings after the stop: onReadingsRefreshed() follows.
    void awaitReadingsAfterStop();
    // Contact: ends the passage, or backs the frame off the overshoot.
    void onContact(double newtons);
    bool isSeated(double newtons) const;
    // The frame carries a load this test set.
    bool carriesOwnLoad() const;
    // Not a load that stood before a fresh run: the back-off goes on to the
    // limit of a zero unless the load is the test's own.
    bool backsOffToZeroLimit() const;

    LoadFrame *m_loadFrame;
    QTimer *m_operationTimer;
    QVector<double> m_forceSamples;
    double m_startForceN = 0.0; // the force before the move; NaN until a reading comes
    Measurements::Length m_gap = Measurements::Length::fromMicrometers(50.0);
    int m_forceSampleCount = 0;
    bool m_backingOff = false;
    bool m_unloading = false; // backing off a specimen found loaded before the move
    // The back-off of a loaded specimen: its speed (mm/min) since a moment of
    // m_unloadClock, the travel before that moment, and the first reading
    // at that speed (the board having taken it), from which the fall is
    // measured.
    QElapsedTimer m_unloadClock;
    double m_unloadSpeed = 0.0;
    qint64 m_unloadSpeedSinceMs = 0;
    double m_unloadTravelMm = 0.0;
    bool m_unloadSpeedAnswered = false;
    qint64 m_fallFromMs = -1;
    double m_fallFromN = 0.0;
    double m_unloadNPerMm = 0.0; // the fall per millimetre backed off, once measured
    bool m_asking = false;    // the force before the move asked, not yet answered
    int m_askTries = 0;
    bool m_settling = false;       // stopped at the end of the passage time, waiting for readings
    int m_readingsAfterStop = 0;
    QElapsedTimer m_descent; // from the start of the move down
    AnsweredMove m_passage;
    ForceReadChain *m_forceReads; // while the frame moves
    // From the move to the stop, the force reads and the frame's commands go
    // before the other units' polls: the contact is read and the frame turned
    // back within a read or two, whatever the stage polls besides.
    ForceFirstHold m_forceFirst;
};
