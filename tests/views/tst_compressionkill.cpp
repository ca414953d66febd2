// A relaxation compression test killed (SIGKILL) in the middle of a step and
// started again from its restore file: the second run continues the step and
// ends the test, keeps every row the first run wrote and appends its own rows
// with a time that never runs back; the restore file goes after the end. The
// simulated board stays up in between, as a real controller does.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

QString dataFile(const QString &folder)
{
    QDir dir(folder);
    const QStringList csv = dir.entryList({QStringLiteral("*.csv")}, QDir::Files);
    return csv.size() == 1 ? dir.filePath(csv.first()) : QString();
}


bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    while (clock.elapsed() < timeoutMs) {
        if (process.waitForReadyRead(200))
            seen += process.readAllStandardOutput();
        if (seen.contains(line))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

} // namespace

class TestCompressionKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedMidStepAndResumed();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    // Under /dev: the instrument name holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir), qPrintable(m_simulator.errorString()));
}

void TestCompressionKill::killedMidStepAndResumed()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    // The bare port name, as the search for instruments gives it.
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KORVEN_COMPRESSION_RUNNER), arguments);
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForLine(first, "step 0", 30000), first.readAllStandardError().right(2000).constData());
    // Well into the first step's 12 s.
    QTest::qWait(7000);
    first.kill();
    QVERIFY(first.waitForFinished());
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files).size(), 2);
    const QString path = dataFile(data.path());
    QVERIFY(!path.isEmpty());
    const QByteArray before = TestSupport::readFile(path);
    const QByteArray wholeBefore = before.left(before.lastIndexOf('\n') + 1);
    const QList<double> timesBefore = rowTimes(before);
    QVERIFY(timesBefore.size() > 1);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KORVEN_COMPRESSION_RUNNER), arguments + QStringList{QStringLiteral("--restore")});
    QVERIFY(second.waitForStarted());
    // It continues the first step, then takes the second.
    QVERIFY2(waitForLine(second, "step 0", 20000), second.readAllStandardError().right(2000).constData());
    QVERIFY2(second.waitForFinished(90000), second.readAllStandardOutput().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(wholeBefore));
    const QList<double> times = rowTimes(after);
    QVERIFY(times.size() > timesBefore.size() + 2);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) >= times.at(i - 1), qPrintable(QStringLiteral("row %1: %2 after %3")
                                                                 .arg(i).arg(times.at(i)).arg(times.at(i - 1))));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestCompressionKill)
#include "tst_compressionkill.moc"
