// The automatic triaxial test on the simulated triaxial cell, killed
// (SIGKILL) in the middle of its chain and resumed: the program
// (triaxial_runner) runs the chain of tst_triaxialchainsim and is killed once
// its restore file names the consolidation stage, while the load frame closes
// the gap and the board keeps it running; a new program finds the file by the
// store's scan, which halts that drive before anything starts, and the
// instrument's tab resumes the test by itself. The saturation shows as
// finished, the consolidation starts again after the automatic start's wait
// and goes on in its data file, the deviator stage follows as in the chain
// under the same restore file, and the test ends with nothing left to resume.
// Killed instead in the pause after the saturation ended, it resumes with the
// consolidation and does not run the saturation again. A test the wizard set
// up keeps every stage's data file in its folder, named after the test and
// the stage, also for the stages that start after the resume. The cell
// pressure the saturation set before the kill comes down at the test's end:
// the side its step came from, which the restore file keeps, is no side of
// the release.

#include "DataRows.h"
#include "RestoreState.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using DataRows::dataFiles;
using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

const QString SpecimenName = QStringLiteral("Глина-7");
const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4"};

} // namespace

class TestTriaxialChainKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void killedMidChainAndResumed();
    void killedBetweenStages();

private:
    SimulatorFixture m_simulator;
};

void TestTriaxialChainKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Every test on a board just switched on. Under /dev: the store cuts restore
// names at the first "-", and the instrument name holds a bare port name, as
// in the lab.
void TestTriaxialChainKill::init()
{
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestTriaxialChainKill::killedMidChainAndResumed()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};

    // The first program: killed once its restore file names the consolidation.
    RestoreState before;
    QByteArray wholeBefore;
    QStringList filesBefore;
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--specimen"), SpecimenName});
        QVERIFY2(first.waitFor(QStringLiteral("sample file=1 "), 120000) >= 0, qPrintable(first.output()));
        // Killed while the load frame closes the gap at its own speed.
        QVERIFY2(first.waitFor(QStringLiteral("operation 1 initial 2"), 60000) >= 0, qPrintable(first.output()));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond != 0.0; }, 3000));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("finished 1")) < 0, qPrintable(first.output()));
        before = RestoreState::read(restore.path());
        QCOMPARE(before.stage, 1);
        filesBefore = dataFiles(data.path());
        const QByteArray content = TestSupport::readFile(data.path() + QLatin1Char('/') + before.protocol + ".csv");
        wholeBefore = content.left(content.lastIndexOf('\n') + 1);
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files).size(), 2);
    const QString dataPath = data.path() + QLatin1Char('/') + before.protocol + QStringLiteral(".csv");
    const int rowsBefore = rowTimes(wholeBefore).size();

    // A real board keeps the speed it was given: the load frame runs on.
    const SimulatorFixture::DriveState left = m_simulator.driveState(QStringLiteral("ActLoad0"));
    QVERIFY2(left.rateStepsPerSecond != 0.0 && left.regulatorMode == 0,
             qPrintable(QString::number(left.rateStepsPerSecond)));

    // The second program resumes it by itself. Its scan stops every drive
    // that no regulator holds at a target, before the stage starts again.
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY2(second.waitFor(QStringLiteral("scanned"), 60000) >= 0, qPrintable(second.output()));
    const QStringList drives{"ActVol0", "ActVol1", "ActLoad0", "ActShear0"};
    auto running = [&] {
        QStringList moving;
        for (const QString &drive : drives) {
            const SimulatorFixture::DriveState state = m_simulator.driveState(drive);
            if (state.rateStepsPerSecond != 0.0 && state.regulatorMode <= 0)
                moving << QStringLiteral("%1 at %2 steps/s").arg(drive).arg(state.rateStepsPerSecond);
        }
        return moving;
    };
    QVERIFY2(QTest::qWaitFor([&] { return running().isEmpty(); }, 20000), qPrintable(running().join(", ")));
    second.take();
    QVERIFY2(second.arrival(QStringLiteral("started")) < 0, qPrintable(second.output()));
    const qint64 resumed = second.waitFor(QStringLiteral("resumed 1"), 60000);
    QVERIFY2(resumed >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("tabs "), 60000) >= 0, qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("groups")), QStringLiteral("groups 0=hidden 1=shown 3=hidden"));
    QVERIFY2(second.line(QStringLiteral("tabs ")).startsWith(QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | ")),
             qPrintable(second.output()));

    // The automatic start waits its 3 s from the tab's resume, which comes after the scan.
    const qint64 restarted = second.waitFor(QStringLiteral("started 1"), 60000);
    QVERIFY2(restarted >= 0, qPrintable(second.output()));
    const qint64 scanned = second.arrival(QStringLiteral("scanned"));
    QVERIFY2(restarted - scanned >= 3000 && restarted - resumed < 15000,
             qPrintable(QStringLiteral("%1 ms after the scan").arg(restarted - scanned)));
    const qint64 ended = second.waitFor(QStringLiteral("finished 1"), 120000);
    QVERIFY2(ended >= 0, qPrintable(second.output()));
    const qint64 deviator = second.waitFor(QStringLiteral("started 3"), 60000);
    QVERIFY2(deviator >= 0, qPrintable(second.output()));
    QVERIFY2(deviator - ended >= 4500 && deviator - ended < 15000, qPrintable(QString::number(deviator - ended)));
    QVERIFY2(second.waitFor(QStringLiteral("test finished"), 180000) >= 0, qPrintable(second.output()));
    QVERIFY(second.waitFor(QStringLiteral("left"), 60000) >= 0);
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(second.arrival(QStringLiteral("started 0")) < 0);
    QVERIFY2(second.arrival(QStringLiteral("said 3: Сброс всестороннего давления выполнен.")) >= 0,
             qPrintable(second.output()));
    QVERIFY(second.arrival(QStringLiteral("started 2")) < 0);

    // The restore file kept its name; at the end nothing is left to resume.
    int names = 0;
    for (const auto &line : second.lines) {
        if (line.first.startsWith(QLatin1String("restore "))) {
            QCOMPARE(line.first, QStringLiteral("restore ") + before.name);
            ++names;
        }
    }
    QCOMPARE(names, 1);
    QCOMPARE(second.line(QStringLiteral("unfinished")), QStringLiteral("unfinished 0"));
    QCOMPARE(second.line(QStringLiteral("left")), QStringLiteral("left 0"));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());

    // The consolidation went on in its data file: one header, the rows of
    // both programs, the time never running back; the deviator stage's file
    // is the only new one.
    const QByteArray after = TestSupport::readFile(dataPath);
    QVERIFY2(!wholeBefore.isEmpty() && after.startsWith(wholeBefore), qPrintable(QString::fromUtf8(after)));
    const QByteArray header = after.left(after.indexOf('\n') + 1);
    QCOMPARE(after.count(header), 1);
    const QList<double> times = rowTimes(after);
    QVERIFY(times.size() >= rowsBefore);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) >= times.at(i - 1),
                 qPrintable(QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1))));
    const QStringList filesAfter = dataFiles(data.path());
    QVERIFY2(filesAfter.size() == filesBefore.size() + 1, qPrintable(filesAfter.join('\n')));
    for (const QString &file : filesBefore)
        QVERIFY2(filesAfter.contains(file), qPrintable(file));
    // Every stage's file in the test's folder, with the test's and the stage's name.
    const QString testFolder = QFileInfo(dataPath).absolutePath();
    const QString port = QFileInfo(m_simulator.portName()).fileName();
    QVERIFY2(QFileInfo(testFolder).fileName().startsWith(QStringLiteral("INSTR1@") + port + '-')
                 && testFolder.endsWith('-' + SpecimenName),
             qPrintable(testFolder));
    QStringList stages{QStringLiteral("ВФС"), QStringLiteral("Консолидация"), QStringLiteral("Девиатор")};
    for (const QString &file : filesAfter) {
        QCOMPARE(QFileInfo(file).absolutePath(), testFolder);
        const QString name = QFileInfo(file).completeBaseName();
        QVERIFY2(name.endsWith('-' + SpecimenName), qPrintable(name));
        for (const QString &stage : stages) {
            if (name.contains('-' + stage + '-'))
                stages.removeOne(stage);
        }
    }
    QVERIFY2(stages.isEmpty(), qPrintable(filesAfter.join('\n')));
}

// Killed in the pause between the saturation's end and the consolidation's
// delayed start: the resume starts the consolidation, and the finished
// saturation does not run again.
void TestTriaxialChainKill::killedBetweenStages()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    QString name;
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments);
        QVERIFY2(first.waitFor(QStringLiteral("sample file=0 state=4"), 120000) >= 0, qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("started 1")) < 0, qPrintable(first.output()));
        const RestoreState before = RestoreState::read(restore.path());
        QCOMPARE(before.stage, 0);
        QCOMPARE(before.state, 4);
        name = before.name;
    }
    const QStringList filesBefore = dataFiles(data.path());

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    const qint64 restarted = second.waitFor(QStringLiteral("started 1"), 60000);
    QVERIFY2(restarted >= 0, qPrintable(second.output()));
    QVERIFY2(restarted - second.arrival(QStringLiteral("scanned")) >= 3000, qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("groups")), QStringLiteral("groups 0=hidden 1=shown 3=hidden"));
    QVERIFY2(second.line(QStringLiteral("tabs ")).startsWith(QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | ")),
             qPrintable(second.output()));
    // The stage writes its restore file under the test's name at once.
    QVERIFY2(second.waitFor(QStringLiteral("sample file=1 "), 60000) >= 0, qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("restore ")), QStringLiteral("restore ") + name);
    QVERIFY(second.arrival(QStringLiteral("started 0")) < 0);
    QVERIFY(second.arrival(QStringLiteral("operation 0")) < 0);
    // The consolidation's own file joins the saturation's.
    QTRY_COMPARE_WITH_TIMEOUT(dataFiles(data.path()).size(), filesBefore.size() + 1, 15000);
}

QTEST_GUILESS_MAIN(TestTriaxialChainKill)
#include "tst_triaxialchainkill.moc"
