// A double compression test killed (SIGKILL) while both frames run and started
// again from its restore file with the automatic start: both frames continue
// and end, each keeps every row its first run wrote in its own data file and
// appends its own rows with a time that never runs back; the restore file and
// its companions go after the last end.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

bool waitForLines(QProcess &process, const QList<QByteArray> &lines, int timeoutMs, QByteArray *seen)
{
    QElapsedTimer clock;
    clock.start();
    auto all = [&] {
        for (const QByteArray &line : lines) {
            if (!seen->contains(line))
                return false;
        }
        return true;
    };
    while (clock.elapsed() < timeoutMs) {
        if (process.waitForReadyRead(200))
            *seen += process.readAllStandardOutput();
        if (all())
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
    }
    return all();
}

void startRunner(QProcess &process, const QString &port, const QString &data, const QString &restore,
                 const QStringList &options = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER),
                  QStringList{QFileInfo(port).fileName(), data, restore} + options);
}

QString timeRunningBack(const QList<double> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1))
            return QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1));
    }
    return QString();
}

} // namespace

class TestCompressionDoubleKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWithBothFramesRunning();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionDoubleKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestCompressionDoubleKill::killedWithBothFramesRunning()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path());
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(waitForLines(first, {"step 0", "running 2"}, 30000, &seen),
             (seen + first.readAllStandardError().right(2000)).constData());
    // Well into the first step's 12 s, both frames loading.
    QTest::qWait(6000);
    first.kill();
    QVERIFY(first.waitForFinished());
    const QStringList restoreFiles = QDir(restore.path()).entryList(QDir::Files);
    QCOMPARE(restoreFiles.size(), 3);
    const QStringList csv = QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    QCOMPARE(csv.size(), 2);
    QList<QByteArray> before;
    for (const QString &name : csv) {
        QVERIFY2(name.contains(QStringLiteral("-D1")) || name.contains(QStringLiteral("-D2")), qPrintable(name));
        const QByteArray content = TestSupport::readFile(QDir(data.path()).filePath(name));
        QVERIFY(rowTimes(content).size() > 1);
        before << content.left(content.lastIndexOf('\n') + 1);
    }

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), {QStringLiteral("--restore")});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLines(second, {"finished 1", "finished 2"}, 90000, &output),
             (output + second.readAllStandardError().right(3000)).constData());
    QVERIFY2(second.waitForFinished(10000), output.constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), csv);
    for (int i = 0; i < csv.size(); ++i) {
        const QByteArray after = TestSupport::readFile(QDir(data.path()).filePath(csv.at(i)));
        QVERIFY2(after.startsWith(before.at(i)), qPrintable(csv.at(i)));
        const QList<double> times = rowTimes(after);
        QVERIFY2(times.size() > rowTimes(before.at(i)).size(), qPrintable(csv.at(i)));
        QCOMPARE(timeRunningBack(times), QString());
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestCompressionDoubleKill)
#include "tst_compressiondoublekill.moc"
