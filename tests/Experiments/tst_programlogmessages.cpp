// An operator message is one line of the program log: the logger writes it
// there itself, and the code that raised it does not print it again. Each
// message is caused on the simulated board as in a test: the pressure reset
// that does not end within its ten minutes, the anisotropic stage refused for
// its test type, and the port of a running double compression pulled.

#include "ApplicationDir.h"
#include "ChamberBench.h"
#include "CompressionDoubleExperiment.h"
#include "ConsolidationAnisotropicOperation.h"
#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentTestTools.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "OperationResults.h"
#include "ProgramLog.h"
#include "ResetPressureOperation.h"
#include "RestoreManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "Specimen.h"
#include "TestSupport.h"
#include "Volumeter.h"

#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

enum class Cause { ResetTimeLimit, AnisotropicRefusal, DoublePortLoss };

const QStringList ChamberBoard{"--addresses", "1", "--creep", "0"};

// The lines of every program log file that contain the text.
int programLogLines(const QString &text)
{
    const QDir folder(QFileInfo(ProgramLog::currentLogPath()).absolutePath());
    int count = 0;
    for (const QString &name : folder.entryList(QDir::Files)) {
        const QString log = QString::fromUtf8(TestSupport::readFile(folder.filePath(name)));
        for (const QStringRef &line : log.splitRef(QLatin1Char('\n')))
            count += line.contains(text) ? 1 : 0;
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Cause)

class TestProgramLogMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachMessageOnce_data();
    void eachMessageOnce();

private:
    void resetTimeLimit();
    void anisotropicRefusal();
    void doublePortLoss();

    QTemporaryDir m_dir;
};

void TestProgramLogMessages::initTestCase()
{
    Measurements::registerMetaTypes();
    qRegisterMetaType<OperationResult>();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
}

void TestProgramLogMessages::init()
{
    ProgramLog::resetForTesting();
    installProgramLog();
}

void TestProgramLogMessages::cleanup()
{
    qInstallMessageHandler(nullptr);
    ProgramLog::resetForTesting();
    QDir(m_dir.filePath(QStringLiteral("ProgramLog"))).removeRecursively();
}

void TestProgramLogMessages::eachMessageOnce_data()
{
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("pressure reset not ended in time")
        << Cause::ResetTimeLimit << "Сброс всестороннего давления не завершён за 10 минут: давление 150 кПа";
    QTest::newRow("anisotropic stage refused for its type")
        << Cause::AnisotropicRefusal
        << "Для неконсолидированного недренированного эксперимента анизотропное состояние не проводится!";
    QTest::newRow("port of a running double compression pulled")
        << Cause::DoublePortLoss << "Запись данных приостановлена до восстановления связи.";
}

void TestProgramLogMessages::eachMessageOnce()
{
    QFETCH(Cause, cause);
    QFETCH(QString, message);
    switch (cause) {
    case Cause::ResetTimeLimit:
        resetTimeLimit();
        break;
    case Cause::AnisotropicRefusal:
        anisotropicRefusal();
        break;
    case Cause::DoublePortLoss:
        doublePortLoss();
        break;
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(programLogLines(message), 1);
}

// The cell volumeter stays at 150 kPa until the run's ten minutes are up.
void TestProgramLogMessages::resetTimeLimit()
{
    SimulatorFixture simulator;
    QVERIFY2(simulator.start(ChamberBoard), qPrintable(simulator.errorString()));
    ChamberBench bench(simulator.portName());
    Volumeter *cell = bench.instrument->units().cellVolumeter;
    std::unique_ptr<ResetPressureOperation> operation(
        ResetPressureOperation::forCellVolumeter(bench.pv.get(), &bench.logger));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    QVERIFY(simulator.pinSensor(QStringLiteral("SensPress1"), 150000.0));
    QVERIFY(QTest::qWaitFor([&] { return cell->pressure().toKilopascals() == 150.0; }, 30000));
    operation->start();
    QVERIFY(operation->timeLimitTimer()->isActive());
    QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer *>(operation->timeLimitTimer()), "timeout"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(bench.count(QStringLiteral("не завершён за 10 минут")), 1);
}

// A chained stage starts without the sanity check: the unconsolidated test
// has no anisotropic state.
void TestProgramLogMessages::anisotropicRefusal()
{
    SimulatorFixture simulator;
    QVERIFY2(simulator.start(ChamberBoard), qPrintable(simulator.errorString()));
    ChamberBench bench(simulator.portName());
    ConsolidationAnisotropicOperation operation(bench.pv.get(), &bench.logger);
    operation.setExperimentType(0);
    operation.setAnisotropicPressure(Pressure::fromKilopascals(50.0));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 2);
    QCOMPARE(bench.count(QStringLiteral("анизотропное состояние не проводится")), 1);
}

// The first frame runs, the second stands idle; the port vanishes, the port
// service reports it, and the double compression hears of it as the
// container connects it.
void TestProgramLogMessages::doublePortLoss()
{
    SimulatorFixture simulator;
    QString port;
    Instrument *instrument = nullptr;
    START_ONE_INSTRUMENT(simulator, port, instrument);
    configureSimulatedInstrument(instrument->name());
    InstrumentManager::instance().updatePollIntervals();
    // The program's own retry of a lost port: a port that is back is taken
    // up within seconds, the frame still loading.
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    restore.scan();

    Specimen first;
    Specimen second;
    SimulatedInstrument::setCompressionSize(&first);
    SimulatedInstrument::setCompressionSize(&second);
    QJsonObject json;
    std::unique_ptr<CompressionDoubleExperiment> experiment(
        new CompressionDoubleExperiment(instrument, &first, &second, &json));
    experiment->setExperimentType(20);
    const QList<AbstractOperation *> initial = experiment->initialOperations();
    initial.at(CompressionDoubleExperiment::Swelling)->setEnabled(false);
    initial.at(CompressionDoubleExperiment::Adjustment)->setEnabled(false);
    // A slow constant rate towards a far target: the frame is still loading when the port goes.
    const QList<AbstractOperation *> main = experiment->mainOperations();
    main.at(CompressionDoubleExperiment::StaticLoading)->setEnabled(false);
    main.at(CompressionDoubleExperiment::KinematicLoading)->setEnabled(true);
    auto *kinematic = qobject_cast<KinematicLoadingOperation *>(main.at(CompressionDoubleExperiment::KinematicLoading));
    QVERIFY(kinematic);
    kinematic->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(0.5));
    kinematic->model()->setData(kinematic->model()->index(0, KinematicRowModel::TargetColumn),
                                StepCells::weighted(KinematicRowModel::Millimeters, 5.0));
    QSignalSpy lost(experiment.get(), &AbstractDoubleExperiment::portReconnectionRequested);

    experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(experiment->state(), ExperimentChain::State::Running, 15000);
    QVERIFY(simulator.dropPort());
    QVERIFY(lost.count() > 0 || lost.wait(15000));
    QCOMPARE(experiment->stateSecond(), ExperimentChain::State::Idle);

    QSignalSpy back(&restore, &RestoreManager::clientReconnected);
    QVERIFY2(simulator.restorePort(), qPrintable(simulator.errorString()));
    QVERIFY(back.count() > 0 || back.wait(15000));
    experiment->stop();
    experiment.reset();
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestProgramLogMessages)
#include "tst_programlogmessages.moc"
