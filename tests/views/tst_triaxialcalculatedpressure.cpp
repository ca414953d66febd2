// The automatic triaxial test set up by the wizard with the consolidation
// pressure calculated ("Рассчитать давление консолидации автоматически") on
// the simulated triaxial cell (triaxial_runner). Killed (SIGKILL) in the
// saturation and resumed by the program's store and tab, the consolidation
// that follows sets the cell volumeter to the pressure the same test sets
// without the kill: the resumed panel reads the set-up the test keeps in its
// folder. A calculated pressure below the back pressure is refused with a
// message in the stage's log; the cell is not set to it, its regulator is left
// as the saturation left it, and no later stage starts. One beyond the cell
// volumeter's range, known once the saturation has ended, refuses the
// consolidation's start, naming the calculated pressure and the range.

#include "RestoreState.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TestSupport::SimulatorFixture;

namespace {

const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4", "-v"};
const QString SpecimenName = QStringLiteral("Суглинок-3");
// 100 kPa of natural pressure, the consolidation at the full effective
// pressure, at least 0.05 MPa: above the back pressure.
const QString AboveBack = QStringLiteral("100,2,0.05");
// No pressure of the ground, a quarter of the effective pressure, no least
// one: the cell would fall below the back pressure.
const QString BelowBack = QStringLiteral("0,0,0");

// The targets (Pa) the cell volumeter's regulator was given in the trace.
QList<double> cellTargets(const QByteArray &trace)
{
    return SimulatorFixture::regulatorTargets(trace, QStringLiteral("CtrlVol1"));
}

} // namespace

class TestTriaxialCalculatedPressure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void resumedAsTheFreshRun();
    void belowTheBackPressureRefused();
    void beyondTheRangeRefusedAtTheStageStart();

private:
    // The cell pressure (Pa) the consolidation of the host's test set: the
    // first target given after its start; NaN when none came.
    double consolidationTarget(Host &host);
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore) const
    {
        return {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    }

    SimulatorFixture m_simulator;
};

void TestTriaxialCalculatedPressure::initTestCase()
{
    SKIP_WITHOUT_SIMULATOR();
}

// A board just switched on for every run. Under /dev: the store cuts
// restore names at the first "-", and the instrument name holds a bare port
// name, as in the lab.
void TestTriaxialCalculatedPressure::init()
{
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

double TestTriaxialCalculatedPressure::consolidationTarget(Host &host)
{
    if (host.waitFor(QStringLiteral("started 1"), 180000) < 0)
        return std::nan("");
    const int from = m_simulator.simulatorLog().size();
    QElapsedTimer waited;
    waited.start();
    while (cellTargets(m_simulator.simulatorLog().mid(from)).isEmpty() && waited.elapsed() < 30000)
        host.waitFor(QStringLiteral("never"), 200);
    const QList<double> targets = cellTargets(m_simulator.simulatorLog().mid(from));
    return targets.isEmpty() ? std::nan("") : targets.first();
}

void TestTriaxialCalculatedPressure::resumedAsTheFreshRun()
{
    const QStringList setUp{QStringLiteral("--specimen"), SpecimenName, QStringLiteral("--calculated"), AboveBack};
    // The test run through.
    double fresh = std::nan("");
    {
        QTemporaryDir data;
        QTemporaryDir restore;
        QVERIFY(data.isValid() && restore.isValid());
        Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + setUp);
        fresh = consolidationTarget(run);
        QVERIFY2(std::isfinite(fresh), qPrintable(run.output()));
    }
    // Above the back pressure the saturation left (B x 60 kPa).
    QVERIFY2(fresh > 70000.0, qPrintable(QString::number(fresh)));

    // The same test on a board just switched on, killed in the saturation.
    m_simulator.stop();
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + setUp);
        QVERIFY2(first.waitFor(QStringLiteral("sample file=0 state=2"), 120000) >= 0, qPrintable(first.output()));
        QTest::qWait(3000);
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("started 1")) < 0, qPrintable(first.output()));
        const RestoreState before = RestoreState::read(restore.path());
        QCOMPARE(before.stage, 0);
    }
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + QStringList{"--resume"});
    QVERIFY2(second.waitFor(QStringLiteral("resumed 0"), 30000) >= 0, qPrintable(second.output()));
    const double resumed = consolidationTarget(second);
    QVERIFY2(std::isfinite(resumed), qPrintable(second.output()));
    QVERIFY2(std::abs(resumed - fresh) <= 2000.0,
             qPrintable(QStringLiteral("resumed %1 Pa, fresh %2 Pa").arg(resumed).arg(fresh)));
}

void TestTriaxialCalculatedPressure::belowTheBackPressureRefused()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
             arguments(data, restore)
                 + QStringList{QStringLiteral("--specimen"), SpecimenName, QStringLiteral("--calculated"), BelowBack});
    QVERIFY2(run.waitFor(QStringLiteral("started 1"), 180000) >= 0, qPrintable(run.output()));
    const int from = m_simulator.simulatorLog().size();
    const SimulatorFixture::DriveState holding = m_simulator.driveState(QStringLiteral("ActVol1"));

    // The operator reads why in the stage's log; the stage ends there.
    QVERIFY2(run.waitFor(QStringLiteral("finished 1"), 120000) >= 0, qPrintable(run.output()));
    // The message's own text, as it was logged (the stage's log at its end
    // has the time before it).
    const QString refused = run.line(QStringLiteral("said 1: Рассчитанное давление консолидации"));
    QVERIFY2(refused.contains(QStringLiteral("ниже противодавления")), qPrintable(run.output()));

    // Nothing set the cell, whose regulator holds on; no later stage starts.
    QTest::qWait(8000);
    QCOMPARE(cellTargets(m_simulator.simulatorLog().mid(from)), QList<double>());
    QCOMPARE(m_simulator.driveState(QStringLiteral("ActVol1")).regulatorMode, holding.regulatorMode);
    QVERIFY2(!m_simulator.simulatorLog().mid(from).contains("ControllerLock CtrlVol1: unlocked"),
             m_simulator.simulatorLog().mid(from).right(3000).constData());
    run.take();
    QVERIFY2(run.arrival(QStringLiteral("started 3")) < 0, qPrintable(run.output()));
}

// 300 kPa of natural pressure at the full effective pressure over the cell
// pressure the saturation leaves (60 kPa), on a cell volumeter that takes at
// most 200 kPa: the test starts (the calculation's least pressure is within
// the range), and the consolidation's start after the saturation is refused
// before anything runs, its log naming the calculated pressure and the range;
// the cell is never set above the saturation's last step, no later stage starts.
void TestTriaxialCalculatedPressure::beyondTheRangeRefusedAtTheStageStart()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
             arguments(data, restore)
                 + QStringList{QStringLiteral("--specimen"), SpecimenName, QStringLiteral("--calculated"),
                               QStringLiteral("300,2,0"), QStringLiteral("--cell-limit"), QStringLiteral("200")});
    QVERIFY2(run.waitFor(QStringLiteral("started 0"), 60000) >= 0, qPrintable(run.output()));
    QVERIFY2(run.waitFor(QStringLiteral("refused 1"), 180000) >= 0, qPrintable(run.output()));
    QString said;
    for (const auto &line : run.lines) {
        if (line.first.startsWith(QLatin1String("log 1: ")) && line.first.contains(QStringLiteral("Рассчитанное")))
            said = line.first;
    }
    QVERIFY2(said.contains(QStringLiteral("Рассчитанное давление консолидации: Волюмометр всестороннего давления "
                                          "не принимает давление ")),
             qPrintable(run.output()));
    QVERIFY2(said.contains(QStringLiteral(" кПа: не более 200 кПа")), qPrintable(said));
    // The value named is the calculation's: above the range.
    const QRegularExpression value(QStringLiteral("не принимает давление ([0-9.]+) кПа"));
    const QRegularExpressionMatch match = value.match(said);
    QVERIFY2(match.hasMatch() && match.captured(1).toDouble() > 200.0, qPrintable(said));
    QVERIFY2(run.arrival(QStringLiteral("started 1")) < 0, qPrintable(run.output()));
    QVERIFY(TestSupport::killAndWait(run.process));
    for (double target : cellTargets(m_simulator.simulatorLog()))
        QVERIFY2(target <= 60000.0 + 1.0, qPrintable(QString::number(target)));
    QVERIFY2(run.arrival(QStringLiteral("started 3")) < 0, qPrintable(run.output()));
}

QTEST_GUILESS_MAIN(TestTriaxialCalculatedPressure)
#include "tst_triaxialcalculatedpressure.moc"
