#pragma once

#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QString>

// A bus to the simulated board that tries each request as often as the
// program's own buses do (the "timeoutCountKey" setting): a reply a loaded
// machine delays once is asked for again, as the program asks, and is not
// taken for a lost board, after which the instrument drops every poll.
inline MinibusClient *newBoardBus(const QString &portName)
{
    return new MinibusClient(portName, false, SettingsManager::instance().timeoutCount());
}
