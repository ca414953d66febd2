#pragma once

// Helpers for the tests of discovery and reconnection: the process-wide
// managers put back to an empty state, the simulated board on a /dev port
// named in the settings, and the debug lines a piece of code writes.

#include "ApplicationDir.h"
#include "ClientManager.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "LoadFrame.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"

#include <QFileInfo>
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

// Starts the simulated board with `options`, its port linked as a free
// /dev/ttyUSB9N, and names the port in the settings with `addresses` to
// probe; `port` gets the port name ("ttyUSB9N"). Empty when it started, else
// why it cannot run here (`skip` set) or what failed.
inline QString startBoard(TestSupport::SimulatorFixture &simulator, const QStringList &options,
                          const QString &addresses, QString &port, bool &skip)
{
    skip = true;
    const QString reason = TestSupport::SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        return reason;
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        return QStringLiteral("/dev is not writable: the virtual port cannot be linked as /dev/ttyUSB9N");
    skip = false;
    if (!simulator.start(options, TestSupport::SimulatorFixture::LinkPlace::DeviceDir))
        return simulator.errorString();
    port = QFileInfo(simulator.portName()).fileName();
    SettingsManager::instance().setAddresses({{port, addresses}});
    return QString();
}

// The frame instruments the scan found at addresses 1 ... `boards` on
// `port`, each in a running test: polled every 100 ms, a step a micrometre,
// the frame's sensors and drive subscribed. Fewer when one was not found.
inline QList<Instrument *> runningFrames(const QString &port, int boards)
{
    QList<Instrument *> instruments;
    for (int address = 1; address <= boards; ++address) {
        Instrument *instrument =
            InstrumentManager::instance().instrument(QStringLiteral("INSTR%1@").arg(address) + port);
        if (!instrument)
            return instruments;
        instrument->config()->pollPeriodPort = 100;
        instrument->config()->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance =
            Measurements::Length::fromMicrometers(1.0);
        instruments << instrument;
    }
    InstrumentManager::instance().updatePollIntervals();
    for (Instrument *instrument : qAsConst(instruments)) {
        instrument->units().loadFrame->subscribeSensors(true);
        instrument->units().loadFrame->subscribeStepper(true);
        instrument->setState(Instrument::Running);
    }
    return instruments;
}

} // namespace DiscoveryRig

// In a test function: starts the board and names its port with `addresses`,
// or skips / fails the test.
#define START_BOARD(simulator, options, addresses, port)                                                               \
    do {                                                                                                               \
        bool skipBoard = false;                                                                                        \
        const QString boardProblem = DiscoveryRig::startBoard(simulator, options, addresses, port, skipBoard);         \
        if (skipBoard)                                                                                                 \
            QSKIP(qPrintable(boardProblem));                                                                           \
        QVERIFY2(boardProblem.isEmpty(), qPrintable(boardProblem));                                                    \
    } while (false)

// In a test function: starts the board with one instrument at address 1,
// names its port, scans and sets `instrument` to the instrument found
// ("INSTR1@<port>"), or skips / fails the test.
#define START_ONE_INSTRUMENT(simulator, port, instrument)                                                              \
    do {                                                                                                               \
        START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1")}), QStringLiteral("1"), \
                    port);                                                                                             \
        QVERIFY(DiscoveryRig::runScan());                                                                              \
        instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR1@") + port);                      \
        QVERIFY(instrument);                                                                                           \
    } while (false)
