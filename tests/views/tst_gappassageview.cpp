// The rock panel on the simulated board, whose platen meets the specimen
// after 0.1 mm, started with "Начать" as the operator does: the gap passage
// stops at contact; on a specimen a previous test left under load the force
// sensor is not zeroed: the passage would leave that load as it is, so the
// start is refused before anything moves, the panel's log shows the reason,
// the board never gets the zero, the frame stands where it was and
// "Начать" is offered again. On a soft specimen, whose force goes
// on rising past contact while the drive stops, the sensor is zeroed with the
// specimen only seated: within the seating load of the force before the
// passage; a specimen left under a few tens of kilopascals is not zeroed.

#include "Dialogs.h"
#include "ExperimentSequencer.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr double StepUm = 0.3125;
const QStringList BoardOptions{"--addresses", "1", "--gap", "0.1", "--stiffness", "1", "--creep", "0", "-v"};
// A soft specimen: 0.5 N a micrometre of travel past contact.
const QStringList SoftOptions{"--addresses", "1", "--gap", "0.1", "--stiffness", "0.5", "--creep", "0", "-v"};

// The rows of every message table of the panel, their cells joined by a blank.
QStringList shownMessages(const QWidget *panel)
{
    QStringList rows;
    for (const QTableView *table : panel->findChildren<QTableView *>()) {
        const QAbstractItemModel *model = table->model();
        if (!model)
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows << cells.join(QLatin1Char(' '));
        }
    }
    return rows;
}

bool shows(const QWidget *panel, const QString &part)
{
    for (const QString &row : shownMessages(panel)) {
        if (row.contains(part))
            return true;
    }
    return false;
}

} // namespace

class TestGapPassageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadedSpecimenIsNotZeroed();
    void softSpecimenZeroedSeated_data();
    void softSpecimenZeroedSeated();

private:
    SimulatorFixture m_simulator;
};

void TestGapPassageView::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestGapPassageView::loadedSpecimenIsNotZeroed()
{
    SimulatedInstrument simulated(QFileInfo(m_simulator.portName()).fileName());
    QVERIFY(simulated.isValid());
    const QString restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
    QDir().mkpath(restoreDir);
    SettingsManager::instance().setRestorePath(restoreDir);
    Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Ok; });
    Specimen specimen;
    SimulatedInstrument::setTriaxialSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    LoadFrame *frame = simulated.instrument->units().loadFrame;
    QVERIFY(frame);

    // A previous test stopped with the frame pressing 2 kN on the specimen.
    frame->subscribeSensors(true);
    // On a busy machine the first commands after the port opens may go
    // unanswered past their tries: the set-up sets the force again then.
    bool loaded = false;
    for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
        QVERIFY(frame->setForce(Force::fromNewtons(2000.0)));
        loaded = QTest::qWaitFor([&] { return frame->force().toNewtons() >= 1900.0; }, 30000);
    }
    QVERIFY2(loaded, qPrintable(QString::number(frame->force().toNewtons())));
    QVERIFY(frame->unlock());
    QVERIFY(frame->stop());
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
    frame->subscribeSensors(false);

    std::unique_ptr<TriaxialRockyShearExperiment> experiment(new TriaxialRockyShearExperiment(&pv));
    std::unique_ptr<TriaxialRockyShearExperimentView> view(
        new TriaxialRockyShearExperimentView(experiment.get(), &json, nullptr));
    view->show();
    auto *start = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QTest::mouseClick(start, Qt::LeftButton);

    // Refused before the passage, with its reason: nothing moved.
    QTRY_VERIFY2_WITH_TIMEOUT(shows(view.get(), QStringLiteral("Обнуление датчика силы отменено: датчик показывает")),
                              qPrintable(shownMessages(view.get()).join('\n')), 30000);
    QVERIFY(!shows(view.get(), QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")));
    QVERIFY(!shows(view.get(), QStringLiteral("Достигнуто усилие касания")));
    QVERIFY(experiment->state() == ExperimentSequencer::State::Idle);
    const QString limit = QString::number(ForceSeating::zeroLimit(frame, &pv).toNewtons(), 'f', 0);
    QVERIFY(shows(view.get(), QStringLiteral("(допустимо не более %1 Н) — образец нагружен").arg(limit)));
    QVERIFY(!shows(view.get(), QStringLiteral("Испытание начато.")));

    // The board never got the zero; the frame stands, a few micrometres
    // further than it was left at most, and the panel offers a new start.
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
    const SimulatorFixture::DriveState drive = m_simulator.driveState(QStringLiteral("ActLoad0"));
    QCOMPARE(drive.regulatorMode, 0);
    QVERIFY(!m_simulator.simulatorLog().contains("SensorNull SensLoad0"));
    const double passedUm = drive.positionSteps * StepUm - 100.0 - 2000.0;
    QVERIFY2(passedUm < 200.0, qPrintable(QString::number(passedUm)));
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    view.reset();
    experiment.reset();
}

void TestGapPassageView::softSpecimenZeroedSeated_data()
{
    QTest::addColumn<double>("leftKpa"); // what a previous test left on the specimen beyond the seating load
    QTest::newRow("free specimen") << 0.0;
    QTest::newRow("left under 20 kPa") << 20.0;
}

void TestGapPassageView::softSpecimenZeroedSeated()
{
    QFETCH(double, leftKpa);
    m_simulator.stop();
    QVERIFY2(m_simulator.start(SoftOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    SimulatedInstrument simulated(QFileInfo(m_simulator.portName()).fileName());
    QVERIFY(simulated.isValid());
    const QString restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
    QDir().mkpath(restoreDir);
    SettingsManager::instance().setRestorePath(restoreDir);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    Specimen specimen;
    SimulatedInstrument::setTriaxialSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    LoadFrame *frame = simulated.instrument->units().loadFrame;
    QVERIFY(frame);
    const double seatingN = ForceSeating::seatingLoad(frame).toNewtons();
    const double limitN = ForceSeating::zeroLimit(frame, &pv).toNewtons();
    // A few kilopascals on the specimen beyond the seating load.
    const double areaLoadN = Pressure::fromKilopascals(10.0).toForce(specimen.area()).toNewtons();
    QVERIFY2(limitN > seatingN && limitN <= seatingN + areaLoadN, qPrintable(QString::number(limitN)));

    frame->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(frame->force().toNewtons()), 15000);
    if (leftKpa > 0.0) {
        // A previous test stopped with the frame pressing the specimen.
        const double leftN = seatingN + Pressure::fromKilopascals(leftKpa).toForce(specimen.area()).toNewtons();
        QVERIFY(frame->setForce(Force::fromNewtons(leftN)));
        QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() >= leftN - 2.0, 30000);
        QVERIFY(frame->unlock());
        QVERIFY(frame->stop());
        QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
        QTest::qWait(500);
    }
    const double beforeN = frame->force().toNewtons();
    frame->subscribeSensors(false);

    std::unique_ptr<TriaxialRockyShearExperiment> experiment(new TriaxialRockyShearExperiment(&pv));
    std::unique_ptr<TriaxialRockyShearExperimentView> view(
        new TriaxialRockyShearExperimentView(experiment.get(), &json, nullptr));
    view->show();
    auto *start = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QTest::mouseClick(start, Qt::LeftButton);

    if (leftKpa == 0.0) {
        // Contact, the overshoot backed off, then the zero of the seated specimen.
        QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().contains("SensorNull SensLoad0"), 60000);
        static const QRegularExpression zero(QStringLiteral("SensorNull SensLoad0: zero=([-0-9.e+]+)"));
        const QRegularExpressionMatch match = zero.match(QString::fromUtf8(m_simulator.simulatorLog()));
        QVERIFY(match.hasMatch());
        const double zeroN = match.captured(1).toDouble();
        QVERIFY2(shows(view.get(), QStringLiteral("Достигнуто усилие касания")),
                 qPrintable(shownMessages(view.get()).join('\n')));
        QVERIFY2(zeroN > beforeN && zeroN - beforeN <= seatingN,
                 qPrintable(QStringLiteral("zero %1 N, %2 N before the passage").arg(zeroN).arg(beforeN)));
        QVERIFY(!shows(view.get(), QStringLiteral("Обнуление датчика силы отменено")));
    } else {
        // Refused before anything moves.
        QTRY_VERIFY_WITH_TIMEOUT(shows(view.get(), QStringLiteral("Обнуление датчика силы отменено")), 60000);
        QVERIFY(!shows(view.get(), QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")));
        QVERIFY(experiment->state() == ExperimentSequencer::State::Idle);
        QVERIFY2(shows(view.get(), QStringLiteral("(допустимо не более %1 Н) — образец нагружен")
                                       .arg(QString::number(limitN, 'f', 0))),
                 qPrintable(shownMessages(view.get()).join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
        QVERIFY(!m_simulator.simulatorLog().contains("SensorNull SensLoad0"));
    }
    // The test ends.
    auto *stop = view->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    if (stop && stop->isEnabled())
        QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Finished
                                 || experiment->state() == ExperimentSequencer::State::Idle,
                             60000);
    view.reset();
    experiment.reset();
}

QTEST_MAIN(TestGapPassageView)
#include "tst_gappassageview.moc"
