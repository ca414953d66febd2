// A test holding a load, its board restarted (the restart box shown, not
// answered), the program killed (SIGKILL) and started again on the restore
// file it left, as the lab's program does: the record written during the
// hold says the test is held and what the restart took; the resumed test is
// held again with the same box, and the board hears no zero, no target and
// no regulation from the resume. The operator then ends it, with the box's
// "Завершить" or, the box closed by its ✕, with the panel's own: the end
// stops and nothing more (no parking, no zero set or reset), the test is over
// and its restore file gone. A table over the direct shear (its vertical
// load), the double compression (both frames loading, each frame's section of
// the record held) and a stage of the automatic triaxial test (the
// saturation's cell pressure).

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

#include <algorithm>
#include <memory>

using TestSupport::SimulatorFixture;

namespace {

// What the newest restore record of the folder says the restart took, a
// double test's frames' each joined by " | "; empty when it says none (or no
// record reads).
QString recordedLosses(const QString &folder)
{
    const QStringList files = RestoreFileNames::listRestoreFiles(folder);
    if (files.isEmpty())
        return {};
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(files.last(), &opened));
    if (!record)
        return {};
    std::unique_ptr<Specimen> specimen(record->specimen);
    std::unique_ptr<ExperimentManager::Experiment> second(record->secondExperiment);
    std::unique_ptr<Specimen> secondSpecimen(second ? second->specimen : nullptr);
    auto held = [](const ExperimentManager::Experiment &frame) {
        return frame.state == 2 ? frame.restartLosses.join(QStringLiteral("; ")) : QString();
    };
    if (!second)
        return held(*record);
    const QString first = held(*record);
    const QString other = held(*second);
    return first.isEmpty() && other.isEmpty() ? QString() : first + QStringLiteral(" | ") + other;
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

namespace {

const QStringList ShearBoard{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--deform-origin", "500", "-v"};
const QStringList DoubleBoard{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3", "-v"};
const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4", "-v"};

} // namespace

void TestHeldRestart::heldTestResumedHeld_data()
{
    QTest::addColumn<QStringList>("board");    // the simulator's options
    QTest::addColumn<QString>("program");      // the panel's runner
    QTest::addColumn<QStringList>("fresh");    // its arguments for a new test
    QTest::addColumn<QString>("loading");      // its line once the held load is under way
    QTest::addColumn<QStringList>("resume");   // its arguments for the resume
    QTest::addColumn<QStringList>("finished"); // its lines of the runs' ends
    QTest::addColumn<QStringList>("quiet");    // lines of a run going on, never written held
    QTest::addColumn<QString>("end");          // the runner's --end-held
    QTest::addColumn<int>("stops");            // the panel's "Завершить" buttons offered

    const QString shear = QStringLiteral(KORVEN_SHEAR_RUNNER);
    const QString twin = QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER);
    const QString triaxial = QStringLiteral(KORVEN_TRIAXIAL_RUNNER);
    for (const QString &end : {QStringLiteral("box"), QStringLiteral("panel")}) {
        const QByteArray by = end == QLatin1String("box") ? "ended with the box" : "ended with the panel's own button";
        // The vertical load's first step, held by its regulator for 10 minutes.
        QTest::newRow(("shear, " + by).constData())
            << ShearBoard << shear << QStringList{"65", "--long", "0"} << QStringLiteral("step 0 0")
            << QStringList{"65", "--resume"} << QStringList{"finished"} << QStringList{"step ", "operation "} << end
            << 1;
        // Both frames loading, the second in a step of 10 minutes.
        QTest::newRow(("double compression, " + by).constData())
            << DoubleBoard << twin << QStringList() << QStringLiteral("running 2") << QStringList{"--resume"}
            << QStringList{"finished 1", "finished 2"} << QStringList{"running ", "step 1 "} << end << 2;
        // The saturation's first cell pressure, held for 10 minutes.
        QTest::newRow(("triaxial saturation, " + by).constData())
            << ChamberBoard << triaxial << QStringList{"--hold", "600"} << QStringLiteral("operation 0 main 0")
            << QStringList{"--resume"} << QStringList{"finished 0"} << QStringList{"operation ", "started 1"} << end
            << 1;
    }
}

void TestHeldRestart::heldTestResumedHeld()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, board);
    QFETCH(QString, program);
    QFETCH(QStringList, fresh);
    QFETCH(QString, loading);
    QFETCH(QStringList, resume);
    QFETCH(QStringList, finished);
    QFETCH(QStringList, quiet);
    QFETCH(QString, end);
    QFETCH(int, stops);
    QVERIFY2(m_simulator.start(board, SimulatorFixture::LinkPlace::DeviceDir), qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList folders{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};

    QString losses;
    QString told;
    {
        Host first(program, folders + fresh);
        QVERIFY2(first.waitFor(loading, 180000) >= 0, qPrintable(first.output()));
        const int rows = dataRows(data.path());
        QTRY_VERIFY_WITH_TIMEOUT(dataRows(data.path()) >= rows + 3, 60000);
        QVERIFY(m_simulator.restartBoard(0.5));
        QVERIFY2(first.waitFor(QStringLiteral("held "), 60000) >= 0, qPrintable(first.output()));
        told = first.line(QStringLiteral("held ")).mid(5);
        // The record says so at once, with what was lost (each frame under way).
        QTRY_VERIFY_WITH_TIMEOUT(!(losses = recordedLosses(restore.path())).isEmpty(), 5000);
        QVERIFY2(!told.isEmpty(), qPrintable(first.output()));
        QCOMPARE(losses, finished.size() == 2 ? told + QStringLiteral(" | ") + told : told);
        QVERIFY(TestSupport::killAndWait(first.process));
    }

    const int traceBefore = m_simulator.simulatorLog().size();
    const int rowsBefore = dataRows(data.path());
    Host again(program, folders + resume + QStringList{"--end-held", end});
    QVERIFY2(again.waitFor(QStringLiteral("held "), 60000) >= 0, qPrintable(again.output()));
    QCOMPARE(again.line(QStringLiteral("held ")), QStringLiteral("held ") + told);
    const qint64 heldAt = again.arrival(QStringLiteral("held "));
    // Held: no step, no row, and the record still says so.
    for (const QString &line : finished)
        QVERIFY2(again.waitFor(line, 60000) >= 0, qPrintable(again.output()));
    QVERIFY(again.arrival(finished.first()) - heldAt >= 1500);
    for (const QString &line : quiet)
        QVERIFY2(again.arrival(line) == -1, qPrintable(again.output()));
    QCOMPARE(again.arrival(QStringLiteral("no box")), qint64(-1));
    // One hold, one box: the frames resumed together are told once.
    again.take();
    QCOMPARE(std::count_if(again.lines.cbegin(), again.lines.cend(),
                           [](const QPair<QString, qint64> &seen) { return seen.first.startsWith(QStringLiteral("held ")); }),
             std::ptrdiff_t(1));
    if (end == QLatin1String("panel"))
        QCOMPARE(again.line(QStringLiteral("stop ")), QStringLiteral("stop %1").arg(stops));
    QCOMPARE(dataRows(data.path()), rowsBefore);
    QTest::qWait(1500);
    // From the resume to the end the board heard no zero, target or
    // regulation, no parking and no reset: at most stops.
    const QString trace = QString::fromLatin1(m_simulator.simulatorLog().mid(traceBefore));
    static const QRegularExpression sent(
        QStringLiteral("StepperSpeed \\S+: (?!0 steps)|ControllerSet |ControllerLock |SensorNull |SensorReset "));
    QVERIFY2(!trace.contains(sent), qPrintable(trace.right(3000)));
    // The test is over: nothing is left to resume.
    QTRY_VERIFY_WITH_TIMEOUT(RestoreFileNames::listRestoreFiles(restore.path()).isEmpty(), 5000);
}

QTEST_MAIN(TestHeldRestart)
#include "tst_heldrestart.moc"
