#pragma once

#include <QTimer>

#include <functional>

// The timer of a scan that writes a data-file row. A row holds only readings
// taken since the row before it: a timeout that finds the gate shut (the
// readings not all read again yet) is held, not handed on, and comes as soon
// as release() finds the gate open, a row taken at that moment. Timeouts that
// fall due while one is held merge into it: one round of readings makes one
// row at most, and a late poll loses none.
//
// A held periodic timer keeps its beat: the timeouts after the held one come
// when they were due. While held, a timer due more often than the readings
// come round ticks at the gate's floor instead (a stepped scan at its zero
// interval would spin) and goes on at its own interval from the held
// timeout's release.
class RowScanTimer : public QTimer
{
    Q_OBJECT

public:
    struct Gate
    {
        std::function<bool()> open;
        std::function<int()> floorMs;
    };

    explicit RowScanTimer(QObject *parent = nullptr);

    // Without a gate every timeout is handed on.
    void setGate(Gate gate) { m_gate = std::move(gate); }
    bool isHolding() const { return m_holding; }
    // A held timeout comes (from the event loop) once the gate is open; a
    // timer stopped meanwhile forgets it.
    void release();
    void dropHeld();

signals:
    // A timeout fell due and was held (merged into one held before, if any).
    void scanHeld();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool gateOpen() const { return !m_gate.open || m_gate.open(); }
    // A timeout is held and may come now; a timer stopped meanwhile forgets it.
    bool heldDue();
    void fireHeld();
    // The timeout goes to the timer's listeners.
    void handOn();

    Gate m_gate;
    bool m_holding = false;
    bool m_firing = false; // a release is queued
    int m_dueInterval = 0; // the interval the held timeout came at
    bool m_floorRaised = false; // held at the gate's floor, not at m_dueInterval
};
