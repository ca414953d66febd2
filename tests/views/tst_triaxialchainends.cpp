// The automatic triaxial test on the simulated triaxial cell (triaxial_runner,
// "Автоматически") when its saturation does not end by itself. A saturation
// step the cell volumeter cannot reach fails its operation: the tab shows the
// failure, no later stage starts and the test is not over, the restore file
// stays and names the saturation as a stage to run again, and a resume starts
// the saturation again. The operator's "Стоп" clicked while the saturation
// runs its step ends the stage, and the consolidation never starts.

#include "RestoreState.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::SimulatorFixture;

namespace {

const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4"};
const QString Failure = QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.");

// The last caption line of the tabs.
QString lastTabs(const Host &host)
{
    QString tabs;
    for (const auto &line : host.lines) {
        if (line.first.startsWith(QLatin1String("tabs ")))
            tabs = line.first;
    }
    return tabs;
}

// Whether a message of the stage's log holds the text.
bool logged(const Host &host, int stage, const QString &text)
{
    const QString start = QStringLiteral("log %1: ").arg(stage);
    for (const auto &line : host.lines) {
        if (line.first.startsWith(start) && line.first.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestTriaxialChainEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void failedStageStopsTheChainAndResumesIt();
    void stopClickedEndsTheChain();

private:
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore) const
    {
        return {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    }

    SimulatorFixture m_simulator;
};

void TestTriaxialChainEnds::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Under /dev: the store cuts restore names at the first "-", and the
// instrument name holds a bare port name, as in the lab.
void TestTriaxialChainEnds::init()
{
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestTriaxialChainEnds::failedStageStopsTheChainAndResumesIt()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                   arguments(data, restore)
                       + QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-8"),
                                     QStringLiteral("--failing-step")});
        QVERIFY2(first.waitFor(QStringLiteral("finished 0"), 60000) >= 0, qPrintable(first.output()));
        QVERIFY2(logged(first, 0, Failure), qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(first.output()));
        QCOMPARE(first.line(QStringLiteral("pending")), QStringLiteral("pending -"));
        // The tab says so; nothing else started or ended.
        QVERIFY2(first.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(first.output()));
        QVERIFY2(lastTabs(first).startsWith(QStringLiteral("tabs ВФС - ОШИБКА | ")), qPrintable(first.output()));
        QVERIFY(!lastTabs(first).contains(QStringLiteral("ЗАВЕРШЕНО")));
        QVERIFY2(first.arrival(QStringLiteral("started 1")) < 0, qPrintable(first.output()));
        QVERIFY(first.arrival(QStringLiteral("test finished")) < 0);
        // The restore file stays and offers the saturation to run again.
        QVERIFY2(first.arrival(QStringLiteral("sample file=0 state=0")) >= 0, qPrintable(first.output()));
        QVERIFY(first.process.waitForFinished(15000));
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files).size(), 2);
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 0);
    QCOMPARE(left.state, 0);

    // The resume starts the failed stage again, by itself, and nothing after it.
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore) + QStringList{QStringLiteral("--resume"), QStringLiteral("--failing-step")});
    QVERIFY2(second.waitFor(QStringLiteral("resumed 0"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("started 0"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("finished 0"), 60000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("pending")), QStringLiteral("pending -"));
    QVERIFY2(second.arrival(QStringLiteral("started 1")) < 0, qPrintable(second.output()));
    QCOMPARE(RestoreState::read(restore.path()).name, left.name);
}

void TestTriaxialChainEnds::stopClickedEndsTheChain()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + QStringList{QStringLiteral("--stop")});
    QVERIFY2(run.waitFor(QStringLiteral("stop clicked"), 60000) >= 0, qPrintable(run.output()));
    QVERIFY2(run.waitFor(QStringLiteral("finished 0"), 30000) >= 0, qPrintable(run.output()));
    QVERIFY2(!logged(run, 0, Failure), qPrintable(run.output()));
    QVERIFY2(run.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(run.output()));
    QCOMPARE(run.line(QStringLiteral("pending")), QStringLiteral("pending -"));
    QVERIFY2(run.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(run.output()));
    QVERIFY2(run.arrival(QStringLiteral("started 1")) < 0, qPrintable(run.output()));
    QVERIFY2(lastTabs(run).startsWith(QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | ")), qPrintable(run.output()));
}

QTEST_GUILESS_MAIN(TestTriaxialChainEnds)
#include "tst_triaxialchainends.moc"
