#pragma once

#include "InstrumentFunction.h"

// A closed-loop regulator of the controller board: takes a target (Pa for a
// pressure regulator, N for a force regulator), is locked fast or accurate or
// unlocked, takes its PID coefficients and polls its status (poll kind bit 0;
// non-zero when the target is reached and held).
class Controller : public InstrumentFunction
{
    Q_OBJECT

public:
    Controller(int reg, InstrumentClient *client, QObject *parent);

    // The value setters refuse (false, nothing sent) a value that is not a finite number.
    bool setTarget(double target);
    bool lockFast();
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

protected slots:
    void poll() override;
    void onRequestFinished() override;

private:
    bool sendValue(quint8 code, double value, const char *function);
    bool lock(int mode, Answered answered = {});

    QString m_tag;
    int m_status = 0;
};
