/*
 * Lets tests wait for the instrument's queued bus traffic and then read drive positions that come
 * from the board, not from an earlier poll. The waits run through waitUntil() with a condition on
 * the client or its requests, and the position helpers queue a read, wait, and return what the
 * stepper then holds. A last helper prepares settings for a simulated board.
 */
#include "InstrumentTestTools.h"

#include "BusTestTools.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentRequest.h"
#include "LoadFrame.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QPointer>

#include <algorithm>

bool waitInstrumentIdle(Instrument *instrument, int timeoutMs)
{
    return waitUntil([instrument] { return instrument->client()->state() == InstrumentClient::Idle; }, timeoutMs);
}

bool waitQueuedRequests(InstrumentClient *client, int timeoutMs)
{
    // The list is taken once, so later requests do not prolong the wait. QPointer turns null when
    // a request is deleted, and null counts as finished.
    QList<QPointer<InstrumentRequest>> pending;
    for (InstrumentRequest *request : client->findChildren<InstrumentRequest *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!request->isFinished())
            pending << request;
    }
    return waitUntil(
        [&pending] {
            return std::all_of(pending.cbegin(), pending.cend(), [](const QPointer<InstrumentRequest> &request) {
                return !request || request->isFinished();
            });
        },
        timeoutMs);
}

int freshPosition(InstrumentClient *client, Stepper *stepper)
{
    // The first wait lets earlier commands finish before the read is queued, the second covers the
    // read itself. Neither result is checked: after a timeout the stepper's last known position is
    // returned.
    waitQueuedRequests(client);
    stepper->requestPosition();
    waitQueuedRequests(client);
    return stepper->position();
}

QList<int> drivePositions(Instrument *instrument)
{
    const InstrumentUnits units = instrument->units();
    const QList<StepperUnit *> driven{units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (StepperUnit *unit : driven)
        unit->stepper()->requestPosition();
    waitInstrumentIdle(instrument);
    QList<int> positions;
    for (StepperUnit *unit : driven)
        positions << unit->stepper()->position();
    return positions;
}

InstrumentConfig *configureSimulatedInstrument(const QString &instrumentName)
{
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(instrumentName);
    config->pollPeriodPort = 100;
    for (UnitConfig *unit : config->units)
        unit->reducer.stepDistance = Measurements::Length::fromMicrometers(0.3125);
    return config;
}
