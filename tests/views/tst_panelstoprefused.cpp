// A test panel in an instrument tab on the simulated controller board, its
// drive running at a free speed, the board refusing the drive's stop as the
// operator clicks "Завершить": the test is not ended while the drive runs.
// The panel's log and a box of the instrument name the unit still moving as
// the operator knows it, "Завершить" stays offered, the tile never reads
// "Готово" and no "Испытание завершено" is said; once the board takes stops
// again, the next "Завершить" stops the drive and ends the test. A board
// that refuses a few stops and then takes one: the program sends the stop
// again by itself, saying the refusal once, the test ends without another
// click as soon as the board has taken it, and the board's trace has none
// of the end's operations (parking, unloading, zeroing) before that stop.
// While the drive runs on the data file gains rows at the loading's pace,
// and one read after the stop. A connection lost while the stop is refused:
// the stop goes again at its return, and the test ends once it is taken.

#include "AbstractExperimentView.h"
#include "AbstractShearExperiment.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentControlWidget.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "PanelInstrument.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicCompressionOperation.h"
#include "ControllerProtocol.h"
#include "DataRows.h"
#include "ProcessVariables.h"
#include "ResumeTime.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "Logger.h"
#include "Dialogs.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "CompressionViews.h"
#include "ShearViews.h"
#include "TriaxialViews.h"
#include "AbstractCompressionExperiment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

class TestPanelStopRefused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refusedStopKeepsTheTest_data();
    void refusedStopKeepsTheTest();
    void stopSentAgainUntilTaken_data();
    void stopSentAgainUntilTaken();
    void stopSentAgainAtTheReturn_data();
    void stopSentAgainAtTheReturn();

private:
    void openPanel(const QStringList &board);
    // Starts the panel's test with a programme that keeps `drive` running
    // for minutes and waits until the board runs it; the drive's unit.
    StepperUnit *startRunningDrive(const QString &drive);
    // The board refuses the drive's next `count` stops (every one: 0), and
    // the operator clicks "Завершить": the box naming the unit is shown.
    void clickRefusedStop(const QString &drive, int count = 0);
    // openPanel, then startRunningDrive.
    StepperUnit *openAndRunDrive(const QStringList &board, const QString &drive);
    QString tileStatus() const;
    QMessageBox *refusalBox() const;
    ExperimentSequencer *sequencer() const;
    QPushButton *stopButton() const;
    // The data file's rows from `from` on, read after the test's end: every
    // time rises, the watched deformation (`series`) follows the drive's run
    // and the last row is read after the board took the stop (`stoppedAt`,
    // the test's minutes then; `readAtStop`, the deformation then, mm, or
    // NaN when the readings then were not current).
    void checkRowsAfterRefusal(int from, const QByteArray &series, double stoppedAt, double readAtStop);
    // The data file of the panel's test.
    QByteArray dataFile() const;
    // The watched deformation of the panel's test as the program reads it, mm.
    double deformRead(const QByteArray &series) const;

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorFixture> m_simulator;
    Instrument *m_instrument = nullptr;
    QString m_port;
    std::unique_ptr<ExperimentContainer> m_container;
    std::unique_ptr<InstrumentButton> m_tile;
};

void TestPanelStopRefused::initTestCase()
{
    INIT_PANEL_TESTS(m_dir);
}

void TestPanelStopRefused::cleanup()
{
    RestoreManager::instance().setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    m_tile.reset();
    m_container.reset();
    if (m_instrument)
        waitInstrumentIdle(m_instrument);
    m_instrument = nullptr;
    DiscoveryRig::clearManagers();
    m_simulator.reset();
}

void TestPanelStopRefused::openPanel(const QStringList &board)
{
    QFETCH(QString, menuButton);
    m_simulator.reset(new SimulatorFixture);
    START_PANEL_INSTRUMENT(*m_simulator, board, m_dir.path(), m_port, m_instrument);

    m_tile.reset(new InstrumentButton(m_instrument, nullptr));
    m_container.reset(new ExperimentContainer(m_instrument, nullptr));
    auto *choice = m_container->findChild<QPushButton *>(menuButton);
    QVERIFY(choice);
    QTest::mouseClick(choice, Qt::LeftButton);
    SimpleSpecimenEditor *editor = nullptr;
    QTRY_VERIFY((editor = m_container->findChild<SimpleSpecimenEditor *>()));
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady")), Qt::LeftButton);
    QTRY_VERIFY(m_container->view());
    m_container->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_container.get()));
}

QString TestPanelStopRefused::tileStatus() const
{
    const auto *status = m_tile->findChild<QLabel *>(QStringLiteral("lblStatus"));
    return status ? status->text() : QString();
}

QMessageBox *TestPanelStopRefused::refusalBox() const
{
    for (QMessageBox *box : m_container->findChildren<QMessageBox *>(QStringLiteral("boxStopRefused"))) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

ExperimentSequencer *TestPanelStopRefused::sequencer() const
{
    return m_container->findChild<ExperimentSequencer *>();
}

QPushButton *TestPanelStopRefused::stopButton() const
{
    return m_container->view()->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
}

StepperUnit *TestPanelStopRefused::startRunningDrive(const QString &drive)
{
    QWidget *panel = m_container->view();
    ExperimentSequencer *experiment = sequencer();
    if (!experiment)
        return nullptr;
    keepDrivesRunning(m_container.get());
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    if (!start || !QTest::qWaitFor([start] { return start->isEnabled(); }, 15000))
        return nullptr;
    QTest::mouseClick(start, Qt::LeftButton);
    // The drive runs at a free speed, as the board confirmed.
    StepperUnit *unit = drive == QLatin1String("ActShear0") ? static_cast<StepperUnit *>(m_instrument->units().shearDevice)
                                                            : m_instrument->units().loadFrame;
    const bool running = QTest::qWaitFor(
        [&] { return unit->isFreeRunning() && experiment->state() == ExperimentSequencer::State::Running; }, 180000);
    if (!running
        || !QTest::qWaitFor([&] { return m_simulator->driveState(drive).rateStepsPerSecond != 0.0; }, 15000))
        return nullptr;
    return unit;
}

StepperUnit *TestPanelStopRefused::openAndRunDrive(const QStringList &board, const QString &drive)
{
    openPanel(board);
    return QTest::currentTestFailed() || !sequencer() ? nullptr : startRunningDrive(drive);
}

void TestPanelStopRefused::clickRefusedStop(const QString &drive, int count)
{
    QVERIFY(m_simulator->refuseCommands(drive, int(ControllerCommand::StepperStop), count));
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(stopButton()->isEnabled(), 15000);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(refusalBox(), 30000);
    // "<instrument>: привод не остановлен", one colon after the name.
    QVERIFY2(refusalBox()->windowTitle().endsWith(QStringLiteral(": привод не остановлен"))
                 && !refusalBox()->windowTitle().contains(QStringLiteral(": :")),
             qPrintable(refusalBox()->windowTitle()));
}

void TestPanelStopRefused::refusedStopKeepsTheTest_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QString>("drive");   // the board's name of the drive that keeps running
    QTest::addColumn<QString>("caption"); // the operator's name of its unit
    QTest::addColumn<QString>("parking"); // the panel's check box of the frame's parking at the end
    QTest::addColumn<QByteArray>("series"); // the deformation the drive's run makes grow
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    QTest::newRow("rock deviator, frame") << "btnHugeTriaxialRockyExperiment" << cell << "ActLoad0"
                                          << "силовая рама" << "chkParkLoad" << QByteArray("VerticalDeform");
    QTest::newRow("kinematic shear, carriage") << "btnHugeShearKinematic" << QStringList() << "ActShear0"
                                               << "срезовая каретка" << "chkParkLoad" << QByteArray("ShearDeform");
    QTest::newRow("relaxation compression, frame") << "btnHugeRelaxationCompression" << QStringList() << "ActLoad0"
                                                   << "силовая рама" << "chkPark" << QByteArray("VerticalDeform");
}

QByteArray TestPanelStopRefused::dataFile() const
{
    const Logger *logger = sequencer() ? sequencer()->logger() : nullptr;
    return logger ? TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName())) : QByteArray();
}

double TestPanelStopRefused::deformRead(const QByteArray &series) const
{
    const ProcessVariables *pv = sequencer()->processVariables();
    return (series == "ShearDeform" ? pv->shearDeform() : pv->verticalDeform()).toMillimeters();
}

void TestPanelStopRefused::checkRowsAfterRefusal(int from, const QByteArray &series, double stoppedAt,
                                                 double readAtStop)
{
    const QByteArray content = dataFile();
    const QList<double> times = DataRows::rowTimes(content);
    const QList<double> deforms = DataRows::columnValues(content, series);
    const QString dump = QString::fromUtf8(content.right(4000));
    QVERIFY2(times.size() >= from + 2, qPrintable(QStringLiteral("from row %1\n").arg(from) + dump));
    // Each row a time of its own, later than the one before.
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) > times.at(i - 1), qPrintable(QStringLiteral("row %1\n").arg(i) + dump));
    // The drive ran on: the deformation grows from the last row before the
    // refusal (or the first one after it, when none came before).
    const int first = std::max(from - 1, 0);
    for (int i = first + 1; i < deforms.size(); ++i)
        QVERIFY2(deforms.at(i) >= deforms.at(i - 1) - 0.002, qPrintable(QStringLiteral("row %1\n").arg(i) + dump));
    QVERIFY2(deforms.last() > deforms.at(first), qPrintable(dump));
    // The last row is read after the stop, where the drive stood (its second,
    // as the file's three decimals of a minute give it).
    QVERIFY2(times.last() >= std::floor(stoppedAt * 60.0) / 60.0 - 0.0005,
             qPrintable(QStringLiteral("stopped at %1 min\n").arg(stoppedAt) + dump));
    if (!qIsNaN(readAtStop))
        QVERIFY2(std::abs(deforms.last() - readAtStop) <= 0.02,
                 qPrintable(QStringLiteral("read at the stop %1 mm\n").arg(readAtStop) + dump));
}

void TestPanelStopRefused::refusedStopKeepsTheTest()
{
    QFETCH(QStringList, board);
    QFETCH(QString, drive);
    QFETCH(QString, caption);
    Dialogs::ScopedResponder answers(yesOrOk);
    StepperUnit *unit = openAndRunDrive(board, drive);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(unit);
    ExperimentSequencer *experiment = sequencer();
    clickRefusedStop(drive);
    if (QTest::currentTestFailed())
        return;

    // Not ended: the box and the log name the unit, the stop is offered again.
    QVERIFY2(refusalBox()->text().contains(caption), qPrintable(refusalBox()->text()));
    QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(caption + QStringLiteral(" продолжает движение")).size() == 1,
             qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).isEmpty(), qPrintable(messages.join('\n')));
    QTest::qWait(2000);
    QVERIFY(m_simulator->driveState(drive).rateStepsPerSecond != 0.0);
    QVERIFY(unit->isFreeRunning());
    QVERIFY(experiment->state() != ExperimentSequencer::State::Finished);
    QVERIFY(tileStatus() != QStringLiteral("Готово"));
    QVERIFY(stopButton()->isVisible());
    QVERIFY(stopButton()->isEnabled());
    QVERIFY(logMessages(*experiment->logger()).filter(QStringLiteral("Испытание завершено")).isEmpty());

    // Refused again: said again.
    refusalBox()->close();
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(refusalBox(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        logMessages(*experiment->logger()).filter(caption + QStringLiteral(" продолжает движение")).size(), 2, 15000);
    QVERIFY(tileStatus() != QStringLiteral("Готово"));

    // The board takes stops again: the next "Завершить" (or the program's
    // own stop, when it comes first) ends the test.
    QVERIFY(m_simulator->acceptCommands(drive));
    QTest::qWait(300);
    if (stopButton()->isVisible() && stopButton()->isEnabled())
        QTest::mouseClick(stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Finished, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator->driveState(drive).rateStepsPerSecond, 0.0, 15000);
    messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).size() == 1, qPrintable(messages.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(tileStatus(), QStringLiteral("Готово"), 15000);
}

void TestPanelStopRefused::stopSentAgainUntilTaken_data()
{
    refusedStopKeepsTheTest_data();
}

void TestPanelStopRefused::stopSentAgainUntilTaken()
{
    QFETCH(QStringList, board);
    QFETCH(QString, drive);
    QFETCH(QString, caption);
    Dialogs::ScopedResponder answers(yesOrOk);
    openPanel(board + QStringList{QStringLiteral("-v")});
    if (QTest::currentTestFailed())
        return;
    ExperimentSequencer *experiment = sequencer();
    QVERIFY(experiment);
    // The operator asks for the frame's parking at the end, at its highest speed.
    m_instrument->config()->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = 60;
    QFETCH(QString, parking);
    auto *park = m_container->view()->findChild<QAbstractButton *>(parking);
    QVERIFY(park);
    QVERIFY(park->isEnabled());
    if (!park->isChecked())
        QTest::mouseClick(park, Qt::LeftButton, {}, QPoint(5, park->height() / 2));
    QVERIFY(park->isChecked());
    StepperUnit *unit = startRunningDrive(drive);
    QVERIFY(unit);
    QFETCH(QByteArray, series);
    // When the board took the stop: the test's minutes and the deformation read then.
    double stoppedAt = -1.0;
    double readAtStop = 0.0;
    QObject watch; // the watch ends with this function
    connect(unit, &StepperUnit::stateChanged, &watch, [&] {
        if (stoppedAt < 0.0 && !unit->isFreeRunning()) {
            stoppedAt = experiment->logger()->elapsedTime(TestClock::now()).toMinutes();
            readAtStop = deformRead(series);
        }
    });

    // The board refuses the operator's stop and the next two, and takes the fourth.
    const int refusals = 3;
    const int traceBefore = m_simulator->simulatorLog().size();
    clickRefusedStop(drive, refusals);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(refusalBox()->text().contains(caption), qPrintable(refusalBox()->text()));
    QVERIFY(tileStatus() != QStringLiteral("Готово"));
    const int rowsAtRefusal = DataRows::rowTimes(dataFile()).size();

    // No click: the test ends once the board has taken a stop the program sent again.
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Finished,
                             refusals * InstrumentGuard::StopRetryMs + 60000);
    QVERIFY(!unit->isFreeRunning());
    QVERIFY(stoppedAt >= 0.0);
    // Rows at the loading's pace while the drive ran on, the last after the stop.
    checkRowsAfterRefusal(rowsAtRefusal, series, stoppedAt, readAtStop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_simulator->driveState(drive).rateStepsPerSecond, 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(tileStatus(), QStringLiteral("Готово"), 15000);
    // The box that said the unit moves is gone.
    QVERIFY(!refusalBox());
    // Each refusal said once in the panel's log, however often the stop went again.
    const QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(caption + QStringLiteral(" продолжает движение")).size() == 1,
             qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).size() == 1, qPrintable(messages.join('\n')));

    // The board's trace: the refused stops, the one it took, and only then the end's operations.
    const QStringList trace = QString::fromUtf8(m_simulator->simulatorLog().mid(traceBefore)).split('\n');
    const QString refused = QStringLiteral("command %1").arg(int(ControllerCommand::StepperStop), 2, 16, QLatin1Char('0'));
    const QString taken = QStringLiteral("board 1: StepperStop ") + drive;
    int firstRefusedAt = -1;
    int takenAt = -1;
    int refusedSeen = 0;
    for (int i = 0; i < trace.size() && takenAt < 0; ++i) {
        if (trace.at(i).contains(refused) && trace.at(i).endsWith(QLatin1String(" refused"))) {
            if (refusedSeen++ == 0)
                firstRefusedAt = i;
        } else if (trace.at(i).contains(taken)) {
            takenAt = i;
        }
    }
    QVERIFY2(takenAt >= 0, qPrintable(trace.join('\n').right(6000)));
    QCOMPARE(refusedSeen, refusals);
    // The parking drives the frame at a free speed, its regulator released first.
    const QStringList endOperations{"StepperSpeed", "StepperNull", "ControllerSet", "ControllerLock",
                                    "SensorNull",   "SensorReset", "StepperStop"};
    const auto isEndOperation = [&](const QString &line) {
        return line.contains(QLatin1String("board 1: "))
               && std::any_of(endOperations.cbegin(), endOperations.cend(),
                              [&line](const QString &code) { return line.contains(QLatin1String("board 1: ") + code); });
    };
    // From the operator's stop, which the board refused, to the one it took.
    for (int i = firstRefusedAt; i < takenAt; ++i)
        QVERIFY2(!isEndOperation(trace.at(i)), qPrintable(trace.at(i) + QStringLiteral(" before ") + trace.at(takenAt)));
    const QStringList after = trace.mid(takenAt + 1);
    QVERIFY2(!after.filter(QStringLiteral("board 1: StepperSpeed ActLoad0")).isEmpty(),
             qPrintable(after.join('\n').right(6000)));
}

void TestPanelStopRefused::stopSentAgainAtTheReturn_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QByteArray>("series");
    QTest::addColumn<bool>("portPulled"); // else the board falls silent behind its port
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    // The adapter pulled from a board that stays powered: its drive runs on.
    const QStringList powered{"--reattach"};
    QTest::newRow("rock deviator, frame, board silent")
        << "btnHugeTriaxialRockyExperiment" << cell << "ActLoad0" << QByteArray("VerticalDeform") << false;
    QTest::newRow("kinematic shear, carriage, port pulled")
        << "btnHugeShearKinematic" << powered << "ActShear0" << QByteArray("ShearDeform") << true;
}

// The board refuses every stop of the drive; the connection goes while the
// program sends it again: the test is not ended while it is away, and at its
// return, the board taking stops again, the stop is on its way at once; the
// test ends once the board has taken it, nothing of the end's sequence
// before, and the rows go on from the return to the row after the stop.
void TestPanelStopRefused::stopSentAgainAtTheReturn()
{
    QFETCH(QStringList, board);
    QFETCH(QString, drive);
    QFETCH(QByteArray, series);
    QFETCH(bool, portPulled);
    Dialogs::ScopedResponder answers(yesOrOk);
    RestoreManager::instance().setReconnectionInterval(300);
    StepperUnit *unit = openAndRunDrive(board + QStringList{QStringLiteral("-v")}, drive);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(unit);
    ExperimentSequencer *experiment = sequencer();
    double stoppedAt = -1.0;
    bool sentAtReturn = false;
    QObject watch; // the watches end with this function
    connect(unit, &StepperUnit::stateChanged, &watch, [&] {
        if (stoppedAt < 0.0 && !unit->isFreeRunning())
            stoppedAt = experiment->logger()->elapsedTime(TestClock::now()).toMinutes();
    });
    // Heard after the test's own handlers of the return: the stop is on its
    // way, or a stop retried during the silence was the board's first answer
    // back (on a busy machine it may come before the return is told).
    connect(m_instrument, &Instrument::connectionLostChanged, &watch, [&](bool lost) {
        if (!lost)
            sentAtReturn = !unit->isFreeRunning() || unit->isMotionPending();
    });

    const int traceBefore = m_simulator->simulatorLog().size();
    clickRefusedStop(drive);
    if (QTest::currentTestFailed())
        return;
    const int rowsAtRefusal = DataRows::rowTimes(dataFile()).size();

    // The connection goes while the stop is sent again.
    QTest::qWait(InstrumentGuard::StopRetryMs);
    if (portPulled) {
        QVERIFY(m_simulator->dropPort());
    } else {
        QVERIFY(m_simulator->muteBoard());
        QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isSilent(), 60000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isConnectionLost(), 15000);
    const double readBeforeLoss = deformRead(series);
    // Away for longer than the retry's period: the test is not ended.
    QTest::qWait(InstrumentGuard::StopRetryMs + 500);
    QVERIFY(experiment->state() != ExperimentSequencer::State::Finished);
    QVERIFY(tileStatus() != QStringLiteral("Готово"));
    QVERIFY(unit->isFreeRunning());
    QVERIFY(m_simulator->driveState(drive).rateStepsPerSecond != 0.0);
    QVERIFY(logMessages(*experiment->logger()).filter(QStringLiteral("Испытание завершено")).isEmpty());

    // Back, the board taking stops again.
    QVERIFY(m_simulator->acceptCommands(drive));
    if (portPulled)
        QVERIFY2(m_simulator->restorePort(), qPrintable(m_simulator->errorString()));
    else
        QVERIFY(m_simulator->unmuteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 30000);
    QVERIFY(sentAtReturn);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Finished, 60000);
    QCOMPARE(m_simulator->driveState(drive).rateStepsPerSecond, 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(tileStatus(), QStringLiteral("Готово"), 15000);
    const QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY(stoppedAt >= 0.0);
    // The readings when the stop was taken were those of before the loss:
    // the row after it holds what the board read since, the drive having run on.
    checkRowsAfterRefusal(rowsAtRefusal, series, stoppedAt, qQNaN());
    if (QTest::currentTestFailed())
        return;
    const double lastRead = DataRows::columnValues(dataFile(), series).last();
    QVERIFY2(lastRead > readBeforeLoss + 0.02,
             qPrintable(QStringLiteral("%1 mm after the return, %2 before the loss").arg(lastRead).arg(readBeforeLoss)));

    // The board's trace: the stop taken, and no end operation before it.
    const QStringList trace = QString::fromUtf8(m_simulator->simulatorLog().mid(traceBefore)).split('\n');
    const QString refused = QStringLiteral("command %1").arg(int(ControllerCommand::StepperStop), 2, 16, QLatin1Char('0'));
    const QString taken = QStringLiteral("board 1: StepperStop ") + drive;
    int firstRefusedAt = -1;
    int takenAt = -1;
    for (int i = 0; i < trace.size() && takenAt < 0; ++i) {
        if (firstRefusedAt < 0 && trace.at(i).contains(refused) && trace.at(i).endsWith(QLatin1String(" refused")))
            firstRefusedAt = i;
        else if (trace.at(i).contains(taken))
            takenAt = i;
    }
    QVERIFY2(firstRefusedAt >= 0 && takenAt > firstRefusedAt, qPrintable(trace.join('\n').right(6000)));
    for (const char *code : {"StepperSpeed", "ControllerSet", "ControllerLock", "SensorNull", "SensorReset"}) {
        const QString line = QStringLiteral("board 1: ") + QLatin1String(code);
        for (int i = firstRefusedAt; i < takenAt; ++i)
            QVERIFY2(!trace.at(i).contains(line), qPrintable(trace.at(i) + QStringLiteral(" before ") + trace.at(takenAt)));
    }
}

QTEST_MAIN(TestPanelStopRefused)
#include "tst_panelstoprefused.moc"
