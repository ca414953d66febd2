// The laboratory without any window: it loads the settings, runs the first
// search for instruments and settles it, finds the simulated boards of a
// configured port, and stops a drive that a killed test left running.

#include "AbstractOperation.h"
#include "DiscoveryRig.h"
#include "ExperimentManager.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentManager.h"
#include "InstrumentTestTools.h"
#include "KinematicPressurisedOperations.h"
#include "Laboratory.h"
#include "LoadFrame.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"
#include "SimulatedInstrument.h"
#include "TestSupport.h"
#include "TriaxialExperiments.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include <cstdio>

using TestSupport::SimulatorFixture;

namespace {

const char *const RockLoadingOption = "--rock-loading";

// A program of its own (this executable with --rock-loading <port>): the rock
// triaxial test (type 38) on the board, started with its pressurised
// kinematic loading alone, which moves the load frame down at 1 mm/min until
// the program is killed. It keeps no restore file. Prints "loading" once the
// frame moves.
int runRockLoading(const QString &port)
{
    SimulatedInstrument simulated(port);
    Specimen specimen;
    SimulatedInstrument::setTriaxialSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    TriaxialRockyShearExperiment rock(&pv);
    for (AbstractOperation *operation :
         rock.initialOperations() + rock.mainOperations() + rock.finishingOperations())
        operation->setEnabled(false);
    KinematicPressurisedDeviatorOperation *loading = rock.kinematicPressurisedDeviatorOperation();
    loading->setCurrentSpeed(Measurements::Speed::fromMillimetersPerMinute(1.0));
    loading->setEnabled(true);
    LoadFrame *frame = simulated.instrument->units().loadFrame;
    frame->subscribeStepper(true);
    QObject::connect(frame, &StepperUnit::positionChanged, frame, [] {
        static bool said = false;
        if (!said)
            std::printf("loading\n");
        std::fflush(stdout);
        said = true;
    });
    rock.start();
    return QCoreApplication::exec();
}

} // namespace

class TestLaboratory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSearchSettles_data();
    void firstSearchSettles();
    void findsBoardsWithoutWindow();
    void killedRockTestLeavesNoDriveRunning();
    void oneTrueLineForEachInstrumentsDrives();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLaboratory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    DiscoveryRig::resetSettings(*m_dir);
    SettingsManager::instance().resetForTesting();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("restore")));
    SettingsManager::instance().setRestorePath(m_dir->filePath(QStringLiteral("restore")));
    // No port of the machine: only the configured ones that are present.
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestLaboratory::cleanup()
{
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
    ApplicationDir::setOverride(QString());
    m_dir.reset();
}

void TestLaboratory::firstSearchSettles_data()
{
    QTest::addColumn<bool>("settingsFile");
    QTest::newRow("settings.ini written") << true;
    QTest::newRow("no settings.ini") << false;
}

void TestLaboratory::firstSearchSettles()
{
    QFETCH(bool, settingsFile);
    if (settingsFile) {
        SettingsManager::instance().save();
        QVERIFY(QFile::exists(SettingsManager::instance().settingsFilePath()));
    }
    // Only configured ports, none of them: the search finds nothing.
    ClientManager::instance().setPortNameSource([] { return QStringList(); });

    Laboratory lab;
    QSignalSpy started(&lab, &Laboratory::scanStarted);
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QSignalSpy finished(&lab, &Laboratory::settleFinished);
    QList<int> order;
    connect(&lab, &Laboratory::scanSettled, this, [&] { order << finished.count(); });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(lab.start(), settingsFile);
    QCOMPARE(started.count(), 1);
    QVERIFY(lab.isScanning());
    QVERIFY(settled.isEmpty()); // the search's work waits for the event loop

    QVERIFY(finished.wait(10000));
    // The settle holds the result back 1500 ms after the search.
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(settled.count(), 1);
    QCOMPARE(order, QList<int>{0}); // settled before the reconnection manager's turn
    QVERIFY(!lab.isScanning());
    QCOMPARE(lab.instruments().instrumentCount(), 0);
    QCOMPARE(lab.experiments().experimentCount(), 0);

    // A new search: started again, settled again.
    lab.scan();
    QCOMPARE(started.count(), 2);
    QVERIFY(lab.isScanning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(settled.count(), 2);
}

void TestLaboratory::findsBoardsWithoutWindow()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1,2")}), QStringLiteral("1,2"),
                port);
    SettingsManager::instance().save();
    QVERIFY(QFile::exists(SettingsManager::instance().settingsFilePath()));
    SettingsManager::instance().setAddresses({}); // read back from settings.ini by start()

    Laboratory lab;
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QVERIFY(lab.start());
    QVERIFY(settled.wait(30000));
    const QStringList expected{QStringLiteral("INSTR1@") + port, QStringLiteral("INSTR2@") + port};
    QCOMPARE(lab.instruments().instrumentNames(), expected);
    QCOMPARE(lab.clients().portNames(), QStringList{port});
}

// A rock test keeps no restore file: killed while its frame loads the
// specimen, the program that starts next stops the frame as soon as it has
// found the instrument, and its log names the drives it halted; the window
// hears of the one drive that moved.
void TestLaboratory::killedRockTestLeavesNoDriveRunning()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1")}), QStringLiteral("1"),
                port);
    SettingsManager::instance().save();
    const QString frameDrive = QStringLiteral("ActLoad0");
    {
        QProcess rockTest;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        rockTest.setProcessEnvironment(environment);
        rockTest.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(RockLoadingOption), port});
        QElapsedTimer waited;
        waited.start();
        while (!rockTest.readAllStandardOutput().contains("loading") && waited.elapsed() < 30000)
            rockTest.waitForReadyRead(200);
        QTRY_VERIFY_WITH_TIMEOUT(simulator.driveState(frameDrive).rateStepsPerSecond != 0.0, 10000);
        QVERIFY(TestSupport::killAndWait(rockTest));
    }
    // The frame goes on loading with no program.
    const double before = simulator.driveState(frameDrive).positionSteps;
    QTRY_VERIFY_WITH_TIMEOUT(simulator.driveState(frameDrive).positionSteps != before, 15000);
    QVERIFY(simulator.driveState(frameDrive).rateStepsPerSecond != 0.0);

    SettingsManager::instance().setAddresses({}); // read back from settings.ini by start()
    Laboratory lab;
    QSignalSpy found(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QSignalSpy haltedDrives(&lab, &Laboratory::drivesHalted);
    const QString instrument = QStringLiteral("INSTR1@") + port;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(instrument)
                                            + ".* не ведет испытание: его приводы остановлены \\(силовая рама, "
                                              "срезовая каретка, волюмометр всестороннего давления, волюмометр "
                                              "порового давления\\); регуляторы не отключались"));
    QVERIFY(lab.start());
    QVERIFY(found.wait(30000));
    QElapsedTimer sinceSearch;
    sinceSearch.start();
    QTRY_COMPARE_WITH_TIMEOUT(simulator.driveState(frameDrive, 1, 1000).rateStepsPerSecond, 0.0, 15000);
    QVERIFY2(sinceSearch.elapsed() <= 2000, qPrintable(QString::number(sinceSearch.elapsed())));
    const double halted = simulator.driveState(frameDrive).positionSteps;
    QVERIFY(settled.wait(10000));
    QCOMPARE(simulator.driveState(frameDrive).positionSteps, halted);
    // The window hears which instrument's drives moved and were halted, once.
    QTRY_COMPARE_WITH_TIMEOUT(haltedDrives.count(), 1, 15000);
    QCOMPARE(haltedDrives.first().at(0).toString(), instrument);
    QCOMPARE(haltedDrives.first().at(1).toStringList(), QStringList{QStringLiteral("силовая рама")});
    // And the force the frame, driven at a speed and held by no regulator,
    // left on the specimen: read once it stood.
    static const QRegularExpression load(QStringLiteral("^силовая рама (-?\\d+) Н$"));
    const QString loads = haltedDrives.first().at(2).toString();
    const QRegularExpressionMatch named = load.match(loads);
    QVERIFY2(named.hasMatch(), qPrintable(loads));
    const double boardN = simulator.specimenForce(0);
    QVERIFY2(std::abs(named.captured(1).toDouble() - boardN) <= std::max(2.0, 0.02 * boardN),
             qPrintable(loads + QStringLiteral(" / board %1 N").arg(boardN)));
}

// At start the program log says once of each instrument what became of its
// drives: the one with an unfinished test that its drives wait for the
// resume, the other that it runs no test. Neither's drives moved: the window
// hears of no halted drive.
void TestLaboratory::oneTrueLineForEachInstrumentsDrives()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1,2")}), QStringLiteral("1,2"),
                port);
    SettingsManager::instance().save();
    const QString withTest = QStringLiteral("INSTR1@") + port;
    const QString idle = QStringLiteral("INSTR2@") + port;
    RestoreSamples::Experiment r = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, withTest);
    const QByteArray companion =
        RestoreFileWriter::companionHead(int(ExperimentType::CompressionStatic)) + "</ExperimentTemplate>";
    QVERIFY(RestoreFileWriter::write(SettingsManager::instance().restorePath(), r.fileName,
                                     RestoreFileWriter::singleDocument(r), {{r.templateName, companion}}));
    delete r.specimen;

    SettingsManager::instance().setAddresses({}); // read back from settings.ini by start()
    MessageLog log;
    Laboratory lab;
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QSignalSpy haltedDrives(&lab, &Laboratory::drivesHalted);
    QVERIFY(lab.start());
    QVERIFY(settled.wait(30000));
    // Every read and halt of the start-up has been answered.
    for (const QString &name : {withTest, idle}) {
        Instrument *instrument = lab.instruments().instrument(name);
        QVERIFY(instrument);
        QVERIFY(waitQueuedRequests(instrument->client(), 15000));
    }
    QCOMPARE(haltedDrives.count(), 0);
    const QString notRunning = QStringLiteral(" не ведет испытание: его приводы остановлены");
    const QString found = QStringLiteral("Найдено незавершенное испытание прибора ");
    QCOMPARE(MessageLog::count(withTest + notRunning), 0);
    QCOMPARE(MessageLog::count(found + withTest), 1);
    QCOMPARE(MessageLog::count(idle + notRunning), 1);
    QCOMPARE(MessageLog::count(found + idle), 0);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], RockLoadingOption) == 0) {
        QCoreApplication app(argc, argv);
        return runRockLoading(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestLaboratory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_laboratory.moc"
