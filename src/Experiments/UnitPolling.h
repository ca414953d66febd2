#pragma once

#include <QList>
#include <QPointer>

class Instrument;

// The units a test polls, switched on and off as one: the units it always
// polls, and the shear device and the auxiliary sensor when it reads all
// sensors (unless the test never widens its polling). However often the test
// asks for its polling (its construction, a start, every soft restore and
// every return of its port), a unit is counted once: switching to the state
// it is in does nothing, and switching off ends exactly the polls it switched
// on, on the instrument it switched them on for. Polls the instrument cleared
// since they were switched on (Instrument::pollsDropped) are held no more:
// switching on subscribes them again, switching off has nothing to end. Its
// end switches it off.
class UnitPolling
{
public:
    enum Unit { LoadFrameSensors, CellSensors, CellStepper, PoreSensors, PoreStepper, ShearSensors, AuxSensors };
    enum Extras { WidenedByReadAll, NeverWidened };

    explicit UnitPolling(const QList<Unit> &always = {}, Extras extras = WidenedByReadAll)
        : m_always(always)
        , m_extras(extras)
    {
    }
    ~UnitPolling();
    UnitPolling(const UnitPolling &) = delete;
    UnitPolling &operator=(const UnitPolling &) = delete;

    // The units polled from the next switch on (the polls held stay as they are until then).
    void setUnits(const QList<Unit> &always, Extras extras);
    void switchTo(Instrument *instrument, bool on, bool readAllSensors);
    // Polls afresh with the read-all-sensors choice as the new set: switching
    // on widens the polling without counting a unit twice, switching off ends
    // every poll of the test.
    void restart(Instrument *instrument, bool on);

private:
    // Every unit of the present set, one subscription each, added or ended.
    void subscribe(Instrument *instrument, bool on) const;

    QList<Unit> m_always;
    Extras m_extras;
    bool m_on = false;
    bool m_withExtras = false;
    QPointer<Instrument> m_instrument; // the one switched on for
    quint64 m_droppedSeen = 0;         // its clearings when switched on
};
