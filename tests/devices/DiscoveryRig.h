#pragma once

// Helpers for the tests of discovery and reconnection: the process-wide
// managers put back to an empty state, and the debug lines a piece of code
// writes.

#include "ApplicationDir.h"
#include "ClientManager.h"
#include "InstrumentManager.h"
#include "SettingsManager.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Records the text of every message while it lives.
class MessageLog
{
public:
    MessageLog() { m_previous = qInstallMessageHandler(&MessageLog::handler); }
    ~MessageLog() { qInstallMessageHandler(m_previous); }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }
    static void clear() { lines().clear(); }
    static int count(const QString &part)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; }
    QtMessageHandler m_previous;
};

namespace DiscoveryRig {

// Settings of a fresh program kept in a temporary folder, no addresses.
inline void resetSettings(const QTemporaryDir &dir)
{
    ApplicationDir::setOverride(dir.path());
    SettingsManager::instance().setAddresses({});
}

// No configured address and no port: every instrument and client goes.
inline void clearManagers()
{
    QTRY_VERIFY_WITH_TIMEOUT(!InstrumentManager::instance().isScanning(), 60000);
    SettingsManager::instance().setAddresses({});
    ClientManager::instance().setPortNameSource([] { return QStringList(); });
    ClientManager::instance().scan();
    InstrumentManager::instance().scan();
    QTRY_VERIFY_WITH_TIMEOUT(!InstrumentManager::instance().isScanning(), 60000);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 0);
    QCOMPARE(ClientManager::instance().clientCount(), 0);
}

// One scan as the main window chains it: ports, then instruments, then the
// clients left without instruments; true when it ended in time.
inline bool runScan(int timeoutMs = 60000)
{
    QSignalSpy finished(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    QMetaObject::Connection chain = QObject::connect(&ClientManager::instance(), &ClientManager::scanFinished,
                                                     &InstrumentManager::instance(), &InstrumentManager::scan);
    QMetaObject::Connection unused = QObject::connect(&InstrumentManager::instance(), &InstrumentManager::scanFinished,
                                                      &ClientManager::instance(), &ClientManager::removeUnused);
    ClientManager::instance().scan();
    const bool ended = finished.count() > 0 || finished.wait(timeoutMs);
    QObject::disconnect(chain);
    QObject::disconnect(unused);
    return ended;
}

} // namespace DiscoveryRig
