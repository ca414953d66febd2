#pragma once

#include "Measurements.h"

#include <QObject>
#include <QPointer>

#include <functional>

class LoadFrame;

// Reads a load frame's force as often as the bus allows, not at the
// instrument's polling period: each read is asked once the board has answered
// the one before and its reading has been handled (a stop the reading calls
// for goes to the board before the next read); a read the board did not
// answer is asked again after RetryMs. The reads go on while `goOn` holds.
class ForceReadChain : public QObject
{
    Q_OBJECT

public:
    static constexpr int RetryMs = 100;

    ForceReadChain(LoadFrame *frame, std::function<bool()> goOn, QObject *parent);

    // Asks a read, unless one is unanswered or goOn() is false.
    void read();

private:
    void onAnswered(bool read);

    QPointer<LoadFrame> m_frame;
    std::function<bool()> m_goOn;
    bool m_asked = false; // a read asked and not yet answered
};

// Holds a load frame's force reads and drive commands first on the bus
// (LoadFrame::putForceFirst) from hold(true) to hold(false), at the latest
// to the holder's end.
class ForceFirstHold
{
public:
    explicit ForceFirstHold(LoadFrame *frame);
    ~ForceFirstHold();
    ForceFirstHold(const ForceFirstHold &) = delete;
    ForceFirstHold &operator=(const ForceFirstHold &) = delete;

    void hold(bool on);

private:
    QPointer<LoadFrame> m_frame;
    bool m_held = false;
};

// A load frame driven by hand onto a specimen: while a drive down is asked or
// runs, its force is read as often as the bus allows and the drive is stopped
// at the first reading above the unit's maximum force, the check a running
// test fails on (LoadFrame::isOverloaded); a drive down is refused while the
// last reading is above the maximum. A drive up, away from the specimen,
// unloads it and is left to run. An overload that stopped a drive asked
// here is this drive's to handle (LoadFrame::leaveOverloadTo): the operator
// has been told, and the instrument stays in service and polled; a drive
// down it did not ask (a test's) is stopped too, its overload left to the
// force sensor's watch.
class ManualFrameDrive : public QObject
{
    Q_OBJECT

public:
    ManualFrameDrive(LoadFrame *frame, QObject *parent);

    // A drive down at `speed`; false with nothing sent while the force read
    // last is above the maximum (overloadRefused), or when it is not queued.
    bool moveDown(Measurements::Speed speed);

signals:
    // The drive was stopped at this reading above the maximum.
    void overloadStopped(Measurements::Force force);
    // A drive down was refused: the force read last is above the maximum.
    void overloadRefused(Measurements::Force force);

private:
    void watch(bool on);
    void onForceChanged(Measurements::Force force);
    void onStateChanged(int state);
    void onMotionRefused(int state);

    QPointer<LoadFrame> m_frame;
    ForceReadChain *m_reads;
    bool m_watching = false;  // a drive down asked or running
    bool m_byHand = false;    // the drive down was asked here
    bool m_stopAsked = false; // the stop of this overload is on its way
};
