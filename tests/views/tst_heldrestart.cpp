// A direct-shear test holding its vertical load, its board restarted (the
// restart box shown, not answered), the program killed (SIGKILL) and started
// again on the restore file it left, as the lab's program does: the record
// written during the hold says the test is held and what the restart took;
// the resumed test is held again with the same box, and the board hears no
// zero, no target and no regulation from the resume. The operator then ends
// it, with the box's "Завершить" or, the box closed by its ✕, with the
// panel's own: the end stops and nothing more (no parking, no zero set or
// reset), the test is over and its restore file gone.

#include "DataRows.h"
#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestSupport::SimulatorFixture;

namespace {

// What the newest restore record of the folder says the restart took; empty
// when it says none (or no record reads).
QStringList recordedLosses(const QString &folder)
{
    const QStringList files = RestoreFileNames::listRestoreFiles(folder);
    if (files.isEmpty())
        return {};
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(files.last(), &opened));
    if (!record)
        return {};
    delete record->specimen;
    return record->state == 2 ? record->restartLosses : QStringList();
}

int dataRows(const QString &folder)
{
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    int rows = 0;
    while (it.hasNext())
        rows += DataRows::rowTimes(TestSupport::readFile(it.next())).size();
    return rows;
}

} // namespace

class TestHeldRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void heldTestResumedHeld_data();
    void heldTestResumedHeld();

private:
    SimulatorFixture m_simulator;
};

void TestHeldRestart::initTestCase()
{
    SKIP_WITHOUT_SIMULATOR();
}

void TestHeldRestart::heldTestResumedHeld_data()
{
    QTest::addColumn<QString>("end"); // the runner's --end-held
    QTest::newRow("ended with the box") << QStringLiteral("box");
    QTest::newRow("ended with the panel's own button") << QStringLiteral("panel");
}

void TestHeldRestart::heldTestResumedHeld()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, end);
    // The deformation transducer reads 0.5 mm where the drive starts: a zero set again would show.
    QVERIFY2(m_simulator.start({"--addresses", "1", "--gap", "0", "--stiffness", "5", "--deform-origin", "500", "-v"},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList folders{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    const QString program = QStringLiteral(KORVEN_SHEAR_RUNNER);

    QStringList losses;
    {
        // The vertical load's first step, held by its regulator for 10 minutes.
        Host first(program, folders + QStringList{"65", "--long", "0"});
        QVERIFY2(first.waitFor(QStringLiteral("step 0 0"), 120000) >= 0, qPrintable(first.output()));
        QTRY_VERIFY_WITH_TIMEOUT(dataRows(data.path()) >= 3, 60000);
        QVERIFY(m_simulator.restartBoard(0.5));
        QVERIFY2(first.waitFor(QStringLiteral("held "), 60000) >= 0, qPrintable(first.output()));
        // The record says so at once, with what was lost.
        QTRY_VERIFY_WITH_TIMEOUT(!(losses = recordedLosses(restore.path())).isEmpty(), 5000);
        QCOMPARE(QStringLiteral("held ") + losses.join(QStringLiteral("; ")), first.line(QStringLiteral("held ")));
        first.process.kill();
        QVERIFY(first.process.waitForFinished());
    }

    const int traceBefore = m_simulator.simulatorLog().size();
    const int rowsBefore = dataRows(data.path());
    Host again(program, folders + QStringList{"65", "--resume", "--end-held", end});
    QVERIFY2(again.waitFor(QStringLiteral("held "), 60000) >= 0, qPrintable(again.output()));
    QCOMPARE(again.line(QStringLiteral("held ")), QStringLiteral("held ") + losses.join(QStringLiteral("; ")));
    const qint64 heldAt = again.arrival(QStringLiteral("held "));
    // Held: no step, no row, and the record still says so.
    QVERIFY2(again.waitFor(QStringLiteral("finished"), 60000) >= 0, qPrintable(again.output()));
    QVERIFY(again.arrival(QStringLiteral("finished")) - heldAt >= 1500);
    QCOMPARE(again.arrival(QStringLiteral("step ")), qint64(-1));
    QCOMPARE(again.arrival(QStringLiteral("operation ")), qint64(-1));
    QCOMPARE(again.arrival(QStringLiteral("no box")), qint64(-1));
    if (end == QLatin1String("panel"))
        QCOMPARE(again.line(QStringLiteral("stop ")), QStringLiteral("stop 1"));
    QCOMPARE(dataRows(data.path()), rowsBefore);
    QVERIFY(again.process.waitForFinished(10000));
    QTest::qWait(1000);
    // From the resume to the end the board heard no zero, target or
    // regulation, no parking and no reset: at most stops.
    const QString trace = QString::fromLatin1(m_simulator.simulatorLog().mid(traceBefore));
    static const QRegularExpression sent(
        QStringLiteral("StepperSpeed \\S+: (?!0 steps)|ControllerSet |ControllerLock |SensorNull |SensorReset "));
    QVERIFY2(!trace.contains(sent), qPrintable(trace.right(3000)));
    // The test is over: nothing is left to resume.
    QVERIFY(RestoreFileNames::listRestoreFiles(restore.path()).isEmpty());
}

QTEST_MAIN(TestHeldRestart)
#include "tst_heldrestart.moc"
