/*
 * Turns a list of units into subscriptions on an instrument's devices and remembers whether they
 * are held, for which instrument and with which choice of extras. Changes of state pass through
 * switchTo, which first reconciles that memory with the instrument and then lets subscribe add or
 * end the polls.
 */
#include "UnitPolling.h"

#include "AuxDevices.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Volumeter.h"

UnitPolling::~UnitPolling()
{
    switchTo(m_instrument, false, false);
}

void UnitPolling::setUnits(const QList<Unit> &always, Extras extras)
{
    m_always = always;
    m_extras = extras;
}

void UnitPolling::switchTo(Instrument *instrument, bool on, bool readAllSensors)
{
    // The polls held on an instrument that is gone, or that it has cleared since, are held no more.
    if (m_on && (!m_instrument || m_instrument->pollsDropped() != m_droppedSeen))
        m_on = false;
    // Another instrument's polls end before this one's begin.
    if (m_on && on && instrument != m_instrument)
        switchTo(m_instrument, false, false);
    // A changed readAllSensors alone does not get past this check while polling is on; restart is
    // the way to apply it. Switching off ignores the instrument passed and uses the remembered
    // one.
    if (on == m_on || (on && !instrument))
        return;
    if (on) {
        m_instrument = instrument;
        m_withExtras = readAllSensors;
        m_droppedSeen = instrument->pollsDropped();
    }
    m_on = on;
    subscribe(m_instrument, on);
}

void UnitPolling::restart(Instrument *instrument, bool on)
{
    // Off comes first because it leaves m_withExtras alone, so the extras subscribed under the old
    // choice end before the second call stores the new one. With on false, the second call returns
    // at once.
    switchTo(instrument, false, on);
    switchTo(instrument, on, on);
}

void UnitPolling::subscribe(Instrument *instrument, bool on) const
{
    QList<Unit> units = m_always;
    if (m_withExtras && m_extras == WidenedByReadAll)
        units << ShearSensors << AuxSensors;
    const InstrumentUnits all = instrument->units();
    // A unit the instrument lacks is skipped.
    for (Unit unit : units) {
        switch (unit) {
        case LoadFrameSensors:
            if (all.loadFrame)
                all.loadFrame->subscribeSensors(on);
            break;
        case CellSensors:
            if (all.cellVolumeter)
                all.cellVolumeter->subscribeSensors(on);
            break;
        case CellStepper:
            if (all.cellVolumeter)
                all.cellVolumeter->subscribeStepper(on);
            break;
        case PoreSensors:
            if (all.poreVolumeter)
                all.poreVolumeter->subscribeSensors(on);
            break;
        case PoreStepper:
            if (all.poreVolumeter)
                all.poreVolumeter->subscribeStepper(on);
            break;
        case ShearSensors:
            if (all.shearDevice)
                all.shearDevice->subscribeSensors(on);
            break;
        case AuxSensors:
            if (all.auxDevices)
                all.auxDevices->subscribeSensors(on);
            break;
        }
    }
}
