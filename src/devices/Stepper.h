#pragma once

#include "ControllerProtocol.h"
#include "InstrumentFunction.h"

// A stepper-motor drive of the controller board: runs at a signed speed in steps
// per second, stops, zeroes the step counter; polls the step counter (poll kind
// bit 0) and the end-stop status (bit 1). The status word carries the end
// stops in bits 0 and 1 and, in bit 2, whether the drive runs at the speed it
// was given (a free run, not moved by its regulator).
class Stepper : public InstrumentFunction
{
    Q_OBJECT

public:
    Stepper(int reg, InstrumentClient *client, QObject *parent);

    // Refused (false, nothing sent) for a speed that is not a finite number.
    // `answered` hears how the board took the command.
    bool setSpeed(double stepsPerSecond, Answered answered = {});
    bool stop(Answered answered = {});
    bool setZero();
    bool move(int steps);
    bool moveTo(int position);
    bool requestPosition();
    bool requestStatus();
    // The status read once; `answered` hears it with status() and
    // runsFree() up to date.
    bool readStatus(Answered answered);

    int position() const { return m_position; }
    // The end-stop bits of the last status read.
    int status() const { return m_status; }
    // Whether the last status read found the drive in a free run.
    bool runsFree() const { return m_runsFree; }
    // True once the board has answered a position request (or the counter
    // was zeroed): until then position() is only the default 0.
    bool positionKnown() const { return m_positionKnown; }

public slots:
    void emitCachedValues(int mask) override;

signals:
    void positionChanged(int position);
    // Every answered position request, changed or not.
    void positionRead();
    void statusChanged(int status);

protected:
    quint8 pollCode(int kindMask) const override
    {
        return kindMask == 1 ? ControllerCommand::StepperPos : kindMask == 2 ? ControllerCommand::StepperStatus : 0;
    }

protected slots:
    void poll() override;
    void onRequestFinished() override;

private:
    int m_position = 0;
    int m_status = 0;
    bool m_runsFree = false;
    bool m_positionKnown = false;
};
