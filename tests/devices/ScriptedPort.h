#pragma once

// A scripted board at bus address 3 that reports its own address, on a
// pseudo-terminal that the port scan lists, configured for address 3.

#include "ClientManager.h"
#include "PtyPair.h"
#include "ScriptedSlave.h"
#include "SettingsManager.h"

#include <QStringList>

class ScriptedPort
{
public:
    ScriptedPort()
        : slave(&pty, 3)
    {
        slave.registers()[1] = 3;
        const QString port = name();
        ClientManager::instance().setPortNameSource([port] { return QStringList{port}; });
        SettingsManager::instance().setAddresses({{port, QStringLiteral("3")}});
    }
    QString name() const { return pty.slavePath(); }

    PtyPair pty;
    ScriptedSlave slave;
};
