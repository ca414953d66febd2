#pragma once

#include "ControllerProtocol.h"
#include "InstrumentFunction.h"

// A closed-loop regulator of the controller board: takes a target (Pa for a
// pressure regulator, N for a force regulator), is locked fast or accurate or
// unlocked, takes its PID coefficients and polls its status (poll kind bit 0;
// non-zero when the target is reached and held). A new target or lock mode
// makes the status one of a new regulation: a status read before the board
// took them is of the old one and is not told, and the first read after is
// told even when it reads as the last (a regulator that holds its new target
// before the first read reports 1 as it did for the old one).
class Controller : public InstrumentFunction
{
    Q_OBJECT

public:
    Controller(int reg, InstrumentClient *client, QObject *parent);

    // The value setters refuse (false, nothing sent) a value that is not a finite number.
    // `answered` hears the board's answer to the target, or to the lock.
    bool setTarget(double target, Answered answered = {});
    bool lockFast(Answered answered = {});
    bool lockAccurate();
    // `answered` hears the board's answer to the release.
    bool unlock(Answered answered = {});
    bool setKp(double value);
    bool setKi(double value);
    bool setKd(double value);
    bool requestStatus();

    int status() const { return m_status; }
    QString tag() const { return m_tag; }

public slots:
    void emitCachedValues(int mask) override;

signals:
    void statusChanged(int status);
    // Every answered read of the status, changed or not (after statusChanged).
    void statusRead(int status);

protected:
    quint8 pollCode(int kindMask) const override
    {
        return kindMask == 1 ? ControllerCommand::ControllerStatus : 0;
    }

protected slots:
    void poll() override;
    void onRequestFinished() override;

private:
    bool sendValue(quint8 code, double value, const char *function);
    bool lock(int mode, Answered answered = {});
    // Sends a command that starts a new regulation (a target, a lock mode).
    bool sendRegulation(quint8 code, const QVariant &value, Answered answered = {});

    QString m_tag;
    int m_status = 0;
    int m_regulationsUnanswered = 0;
    bool m_newRegulation = false; // the next status read is told whatever it reads
};
