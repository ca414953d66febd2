// The compression panel on the simulated board, as the operator drives it:
// a relaxation test of two short steps started with "Начать" moves the
// readouts and curves, keeps its restore file and companion while it runs and
// removes them two seconds after its end, with a whole data file; static and
// kinematic tests resumed from restore files in the preparing state run to
// their end; a static step of 25 kPa started with "Начать" is held at 25 kPa
// on the readout, and one at the frame's maximum force is given the board at
// that maximum, not past it.

#include "AbstractCompressionExperiment.h"
#include "BoxRecorder.h"
#include "CompressionExperimentView.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DiskRoom.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "ReadoutTexts.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RestoreFileNames.h"
#include "RestoreFileWriter.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using DataRows::wholeRows;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"-v", "--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

struct Rig
{
    // The bare port name, as the search for instruments gives it.
    explicit Rig(const QString &port)
        : simulated(QFileInfo(port).fileName())
    {
        SimulatedInstrument::setCompressionSize(&specimen);
        restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
        QDir().mkpath(restoreDir);
        SettingsManager::instance().setRestorePath(restoreDir);
        SettingsManager::instance().instrumentConfig(simulated.instrument->name())->chamber.triaxialChamberType = 2;
        pv.reset(new ProcessVariables(simulated.instrument.get(), &specimen, &json));
    }
    ~Rig()
    {
        view.reset();
        experiment.reset();
    }
    // A relaxation test shown in the panel.
    CompressionRelaxationExperiment *showRelaxation()
    {
        auto *relaxation = new CompressionRelaxationExperiment(pv.get());
        experiment.reset(relaxation);
        view.reset(new CompressionExperimentView(relaxation, &json, nullptr));
        return relaxation;
    }
    // A static compression test shown in the panel.
    CompressionStaticExperiment *showStatic()
    {
        auto *compression = new CompressionStaticExperiment(pv.get());
        experiment.reset(compression);
        view.reset(new CompressionExperimentView(compression, &json, nullptr));
        return compression;
    }
    // A relaxation test of two 10-s steps, ready for "Начать".
    CompressionRelaxationExperiment *showTwoStepRelaxation()
    {
        CompressionRelaxationExperiment *relaxation = showRelaxation();
        RelaxationCompressionOperation *operation = relaxation->relaxationCompressionOperation();
        for (int i = 0; i < 2; ++i) {
            RelaxationLoadingModel::Step step;
            step.deformation = Length::fromMillimeters(0.02);
            step.criterion = StepCells::Duration;
            step.duration = TimeInterval::fromHoursMinutesSeconds(0, 0, 10);
            operation->model()->addStep(step);
        }
        operation->maxPressureModel()->setValue(5000.0);
        view->findChild<QCheckBox *>(QStringLiteral("chkAdjust"))->setChecked(true);
        return relaxation;
    }
    QStringList restoreFiles() const { return QDir(restoreDir).entryList(QDir::Files); }
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QLatin1String(name)); }

    SimulatedInstrument simulated;
    Specimen specimen;
    QJsonObject json;
    QString restoreDir;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<AbstractCompressionExperiment> experiment;
    std::unique_ptr<CompressionExperimentView> view;
};


} // namespace

class TestCompressionViewSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void relaxationRunFromTheButtons();
    void readoutsOfASteadyLoadedSpecimen();
    void readoutsOfUnitsNeverRead();
    void deformationFromAnEarlierZeroMarked();
    void emergencyStopWhileRunning();
    void resumedFromRestoreFile_data();
    void resumedFromRestoreFile();
    void diskFillsAndFreesDuringATest();
    void restoreFolderChangedDuringATest();
    void staticStepHeldAtItsPressure();
    void staticStepAtTheFrameMaximum();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionViewSim::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    // Under /dev: the instrument name holds a bare port name, as in the lab.
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestCompressionViewSim::init()
{
    // Under /dev: the instrument name holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir), qPrintable(m_simulator.errorString()));
}

// A specimen held loaded before the panel opens: its readings no longer
// change, yet the readouts show them at once.
void TestCompressionViewSim::readoutsOfASteadyLoadedSpecimen()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    LoadFrame *frame = rig.simulated.instrument->units().loadFrame;
    frame->subscribeSensors(true);
    QVERIFY(frame->setForce(Force::fromNewtons(300.0)));
    QTRY_VERIFY_WITH_TIMEOUT(frame->state() == StepperUnit::Locked, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() > 200.0, 15000);
    const double kPa = rig.pv->verticalPressure().toKilopascals();
    QVERIFY2(kPa > 50.0, qPrintable(QString::number(kPa)));

    rig.showRelaxation();
    auto *pressure = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayPressure"));
    auto *deform = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayDeform"));
    ReadoutLabel expected;
    expected.setTitleAndUnit(QStringLiteral("Вертикальное давление"), strKPa);
    expected.setValue(rig.pv->verticalPressure().toKilopascals(), 0);
    QCOMPARE(pressure->text(), expected.text());
    expected.setTitleAndUnit(QStringLiteral("Вертикальная деформация"), strMm);
    expected.setValue(rig.pv->verticalDeform().toMillimeters(), 3);
    // Counted from a zero the panel's test has not set.
    expected.setZeroCurrent(false);
    QCOMPARE(deform->text(), expected.text());
    frame->unlock();
    frame->subscribeSensors(false);
}

// Opened on an instrument none of whose sensors has been read yet, the
// panel shows no value it does not have: the readouts hold "--" until the
// first readings arrive.
void TestCompressionViewSim::readoutsOfUnitsNeverRead()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    LoadFrame *frame = rig.simulated.instrument->units().loadFrame;
    QVERIFY(!frame->sensor(0)->hasBeenRead());
    QVERIFY(!frame->sensor(1)->hasBeenRead());
    rig.showRelaxation();
    auto *pressure = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayPressure"));
    auto *deform = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayDeform"));
    ReadoutLabel expected;
    expected.setTitleAndUnit(QStringLiteral("Вертикальное давление"), strKPa);
    QCOMPARE(pressure->text(), expected.text());
    expected.setTitleAndUnit(QStringLiteral("Вертикальная деформация"), strMm);
    // Counted from a zero the panel's test has not set.
    expected.setZeroCurrent(false);
    QCOMPARE(deform->text(), expected.text());
    QVERIFY(deform->text().contains(QStringLiteral("--")));
    // Once read, both show, the unloaded specimen's 0 kPa too.
    frame->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(frame->sensor(0)->hasBeenRead() && frame->sensor(1)->hasBeenRead(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!pressure->text().contains(QStringLiteral("--")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!deform->text().contains(QStringLiteral("--")), 15000);
    frame->subscribeSensors(false);
}

void TestCompressionViewSim::relaxationRunFromTheButtons()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    CompressionRelaxationExperiment *experiment = rig.showTwoStepRelaxation();
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    auto *deformLabel = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayDeform"));
    const QString placeholder = deformLabel->text();
    QSignalSpy finished(experiment, &ExperimentSequencer::finished);
    QElapsedTimer clock;
    clock.start();

    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles().size(), 2, 15000);
    const QString restoreFile = rig.view->restoreFileName();
    QVERIFY2(QFile::exists(restoreFile), qPrintable(restoreFile + " " + rig.restoreFiles().join(' ')));
    QVERIFY(restoreFile.endsWith(QStringLiteral("-CR.xml")));
    QVERIFY(QFile::exists(RestoreFileNames::templateCompanion(restoreFile)));

    QTRY_VERIFY_WITH_TIMEOUT(deformLabel->text() != placeholder, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() >= 0, 20000);
    // Scans every 3 s; the step's end adds no row in a second that has one.
    QTRY_VERIFY_WITH_TIMEOUT(experiment->logger()->curve(QStringLiteral("VerticalDeformRelative"))->size() > 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 1, 30000);
    // Rewritten at the step change: the second step is in the file.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readFile(restoreFile).contains("<Step Num=\"1\""), 15000);

    QVERIFY(finished.wait(60000 - int(clock.elapsed())));
    // Over: the run buttons, which would do nothing now, are not offered.
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
        QVERIFY2(rig.button(name)->isHidden() || !rig.button(name)->isEnabled(), name);
    const QString data = rig.simulated.dataFilePath(experiment->logger()->relativeFileName());
    QVERIFY(wholeRows(data) > 5);
    // Removed a while after the end, not at once.
    QVERIFY(QFile::exists(restoreFile));
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles(), QStringList(), 10000);
}

// A new test opened on a frame an earlier test left parked at the top: the
// board's deformation counts from the earlier test's zero (-30.103 mm). The
// readout shows it marked as not current, saying why, until the test zeroes
// the sensor as it starts; from then on it counts from the test's zero.
void TestCompressionViewSim::deformationFromAnEarlierZeroMarked()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensDeform0"), -30103.0));
    const auto release = qScopeGuard([this] { m_simulator.releaseSensor(QStringLiteral("SensDeform0")); });
    CompressionRelaxationExperiment *experiment = rig.showTwoStepRelaxation();
    auto *pressure = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayPressure"));
    auto *deform = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayDeform"));
    QTRY_VERIFY_WITH_TIMEOUT(deform->text().contains(QStringLiteral("30.103")), 15000);
    QVERIFY(!deform->isCurrent());
    QVERIFY(deform->text().contains(QLatin1String(ReadoutLabel::StaleColor)));
    QCOMPARE(deform->toolTip(), ReadoutLabel::earlierZeroToolTip());
    QTRY_VERIFY_WITH_TIMEOUT(!pressure->text().contains(QStringLiteral("--")), 15000);
    QVERIFY(pressure->isCurrent());

    // The frame as it stands; the test starts and zeroes it.
    QVERIFY(m_simulator.releaseSensor(QStringLiteral("SensDeform0")));
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(deform->isCurrent(), 30000);
    QVERIFY(deform->toolTip().isEmpty());
    QVERIFY(!deform->text().contains(QLatin1String(ReadoutLabel::StaleColor)));
    static const QRegularExpression figure(QStringLiteral("font-size:20pt;\">([^<]*)</span>"));
    bool number = false;
    const double shown = figure.match(deform->text()).captured(1).toDouble(&number);
    QVERIFY2(number && std::abs(shown) < 1.0, qPrintable(deform->text()));

    QSignalSpy finished(experiment, &ExperimentSequencer::finished);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnRightStop")->isEnabled(), 30000);
    QTest::mouseClick(rig.button("btnRightStop"), Qt::LeftButton);
    QVERIFY(finished.count() > 0 || finished.wait(60000));
}

void TestCompressionViewSim::emergencyStopWhileRunning()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    CompressionRelaxationExperiment *experiment = rig.showRelaxation();
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    RelaxationLoadingModel::Step step;
    step.deformation = Length::fromMillimeters(0.05);
    operation->model()->addStep(step);
    operation->maxPressureModel()->setValue(5000.0);
    rig.view->findChild<QCheckBox *>(QStringLiteral("chkPark"))->setChecked(true);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 0, 20000);
    QCOMPARE(experiment->state(), ExperimentSequencer::State::Running);
    const QString restoreFile = rig.view->restoreFileName();

    // As the sequencer stops on an instrument error.
    emit experiment->emergencyStopEvent();
    experiment->emergencyStop();
    QVERIFY(!experiment->finishingOperations().at(AbstractCompressionExperiment::Parking)->isEnabled());
    QVERIFY(operation->isEnabled());
    QTRY_VERIFY(!rig.button("btnLeftStart")->isEnabled());
    // Rewritten in the running state, and kept for a resume.
    QVERIFY(TestSupport::readFile(restoreFile).contains("ExperimentState=\"2\""));
    QTest::qWait(2500);
    QCOMPARE(rig.restoreFiles().size(), 2);
}

void TestCompressionViewSim::resumedFromRestoreFile_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("static") << 17;
    QTest::newRow("kinematic") << 18;
}

void TestCompressionViewSim::resumedFromRestoreFile()
{
    QFETCH(int, type);
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    // A first panel makes the programme its operator prepared.
    QByteArray section;
    {
        std::unique_ptr<AbstractCompressionExperiment> experiment;
        std::unique_ptr<CompressionExperimentView> view;
        if (type == 17) {
            auto *e = new CompressionStaticExperiment(rig.pv.get());
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(20.0);
            step.criterion = StepCells::Duration;
            step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 5);
            e->staticCompressionOperation()->model()->addStep(step);
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        } else {
            auto *e = new CompressionKinematicExperiment(rig.pv.get());
            KinematicLoadingModel *model = e->kinematicCompressionOperation()->model();
            model->setData(model->index(0, 0), 1.0);
            model->setData(model->index(0, 1), StepCells::weighted(0, 0.05));
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        }
        section = view->settingsSection();
        view.reset();
    }
    ExperimentManager::Experiment record;
    record.type = type;
    record.state = 1;
    record.operationIndex = 0;
    record.instrumentName = rig.simulated.instrument->name();
    record.fileName = RestoreFileNames::restoreFileName(record.instrumentName, QDateTime::currentDateTime(),
                                                        RestoreFileNames::testCode(type));
    record.templateName = RestoreFileNames::templateCompanion(record.fileName);
    record.protocolName = QStringLiteral("resumed-%1").arg(type);
    record.specimen = &rig.specimen;
    QVERIFY(RestoreFileWriter::write(rig.restoreDir, record.fileName, RestoreFileWriter::singleDocument(record),
                                     {{record.templateName, RestoreFileWriter::companionHead(type) + section
                                                                + "</ExperimentTemplate>"}}));

    AbstractCompressionExperiment *experiment = nullptr;
    if (type == 17) {
        auto *e = new CompressionStaticExperiment(rig.pv.get());
        rig.view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        experiment = e;
    } else {
        auto *e = new CompressionKinematicExperiment(rig.pv.get());
        rig.view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        experiment = e;
    }
    rig.experiment.reset(experiment);
    record.unfinished = true;
    rig.view->setRestoredState(&record);
    QCOMPARE(rig.view->settingsSection(), section);
    QSignalSpy finished(experiment, &ExperimentSequencer::finished);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QVERIFY(!record.unfinished);
    QVERIFY(QFile::exists(rig.simulated.dataFilePath(record.protocolName)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles(), QStringList(), 15000);
}

// The disk of the data and restore folders fills in the middle of a test
// and frees again: the panel tells the operator once of each file, in its
// log and in a box that does not wait; the test goes on; the restore file
// written before stays whole; the rows come into the data file once there
// is room, whole and in their order.
void TestCompressionViewSim::diskFillsAndFreesDuringATest()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    BoxRecorder boxes;
    TestSupport::DiskRoom disk(rig.simulated.dataDir.path());
    CompressionRelaxationExperiment *experiment = rig.showTwoStepRelaxation();
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    Logger *logger = experiment->logger();
    QSignalSpy finished(experiment, &ExperimentSequencer::finished);

    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 0, 20000);
    const QString data = rig.simulated.dataFilePath(logger->relativeFileName());
    const QString restoreFile = rig.view->restoreFileName();
    const QByteArray lastRecord = TestSupport::readFile(restoreFile);
    QVERIFY(lastRecord.contains("<Step Num=\"0\""));
    QVERIFY(boxes.requests.isEmpty());

    // Room for part of a row only.
    disk.fill(40);
    QTRY_VERIFY_WITH_TIMEOUT(logger->heldRowCount() >= 3, 15000);
    // The next step's record finds no room either.
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.requests.size(), 2, 15000);
    QCOMPARE(experiment->state(), ExperimentSequencer::State::Running);
    QVERIFY(TestSupport::readFile(data).endsWith('\n'));
    QCOMPARE(TestSupport::readFile(restoreFile), lastRecord);
    QStringList errors;
    const LogModel *log = logger->logModel();
    for (int row = 0; row < log->rowCount(); ++row) {
        if (log->data(log->index(row, 0)).toString() == QStringLiteral("ОШИБКА"))
            errors << log->data(log->index(row, 2)).toString();
    }
    QCOMPARE(errors, boxes.texts());
    for (const QString &text : errors)
        QVERIFY2(text.startsWith(QStringLiteral("Нет места на диске")), qPrintable(text));
    QVERIFY2(errors.filter(QStringLiteral("файл данных")).size() == 1, qPrintable(errors.join('\n')));
    QVERIFY2(errors.filter(QStringLiteral("Перезапуск программы")).size() == 1, qPrintable(errors.join('\n')));

    disk.free();
    QTRY_COMPARE_WITH_TIMEOUT(logger->heldRowCount(), 0, 15000);
    QVERIFY(finished.wait(60000));
    QCOMPARE(boxes.requests.size(), 2);
    const QByteArray content = TestSupport::readFile(data);
    QVERIFY(wholeRows(data) > 5);
    const QList<double> times = DataRows::rowTimes(content);
    QCOMPARE(times.size(), wholeRows(data));
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) >= times.at(i - 1), qPrintable(QString::number(i)));
}

// The folder of restore files is changed in the settings while a test runs:
// the test's record goes on being written, whole, where the test started, and
// the operator reads where it is.
void TestCompressionViewSim::restoreFolderChangedDuringATest()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    BoxRecorder boxes;
    CompressionRelaxationExperiment *experiment = rig.showTwoStepRelaxation();
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    QSignalSpy finished(experiment, &ExperimentSequencer::finished);

    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles().size(), 2, 15000);
    const QString restoreFile = rig.view->restoreFileName();
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 0, 20000);
    const QString otherFolder = QDir(rig.simulated.dataDir.path()).filePath(QStringLiteral("restore-new"));
    QVERIFY(QDir().mkpath(otherFolder));
    SettingsManager::instance().setRestorePath(otherFolder);

    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readFile(restoreFile).contains("<Step Num=\"1\""), 15000);
    QCOMPARE(rig.view->restoreFileName(), restoreFile);
    QCOMPARE(QDir(otherFolder).entryList(QDir::Files), QStringList());
    // The record is a whole document, in the running state.
    QXmlStreamReader xml(TestSupport::readFile(restoreFile));
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(TestSupport::readFile(restoreFile).contains("ExperimentState=\"2\""));
    QVERIFY(QFile::exists(RestoreFileNames::templateCompanion(restoreFile)));
    QVERIFY(boxes.requests.isEmpty());
    const LogModel *log = experiment->logger()->logModel();
    bool noted = false;
    for (int row = 0; row < log->rowCount(); ++row)
        noted = noted || log->data(log->index(row, 2)).toString().contains(QDir(rig.restoreDir).path());
    QVERIFY(noted);

    QVERIFY(finished.wait(60000));
    // Over: removed from where they were written.
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles(), QStringList(), 15000);
}

// A static step of 25 kPa started with "Начать": the program aims the
// frame's regulator its band past the step's force, the board's regulator
// stops at the edge of its band, and the readout shows the step as it was
// set, 25 kPa, for as long as the step is held.
void TestCompressionViewSim::staticStepHeldAtItsPressure()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    CompressionStaticExperiment *experiment = rig.showStatic();
    StaticCompressionOperation *operation = experiment->staticCompressionOperation();
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(25.0);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 2, 0);
    operation->model()->addStep(step);
    auto *pressure = rig.view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayPressure"));
    ReadoutLabel expected;
    expected.setTitleAndUnit(QStringLiteral("Вертикальное давление"), strKPa);
    expected.setValue(25.0, 0);

    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 0, 20000);
    LoadFrame *frame = rig.simulated.instrument->units().loadFrame;
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Locked), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pressure->text(), expected.text(), 15000);
    // Held there: the readout's half a kilopascal, a few seconds on.
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(1000);
        const double kPa = rig.pv->verticalPressure().toKilopascals();
        QVERIFY2(std::abs(kPa - 25.0) < 0.5, qPrintable(QString::number(kPa)));
        QCOMPARE(pressure->text(), expected.text());
    }
    QCOMPARE(experiment->state(), ExperimentSequencer::State::Running);
    experiment->emergencyStop();
    frame->unlock();
}

// A static step of the frame's maximum force (1000 N here) started with
// "Начать": the aim past the step's force stops at the maximum, so the board's
// regulator is never given a force the frame cannot take, and the step is
// held just under it without an overload.
void TestCompressionViewSim::staticStepAtTheFrameMaximum()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    const double maxForceN = 1000.0;
    SettingsManager::instance().instrumentConfig(rig.simulated.instrument->name())->unitConfig(QStringLiteral("loadFrame"))->maxForce =
        Force::fromNewtons(maxForceN);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    CompressionStaticExperiment *experiment = rig.showStatic();
    StaticCompressionOperation *operation = experiment->staticCompressionOperation();
    SteppedLoadingModel::Step step;
    step.loadUnit = SteppedLoadingModel::ForceLoad;
    step.force = Force::fromNewtons(maxForceN);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 2, 0);
    operation->model()->addStep(step);
    QSignalSpy errors(rig.simulated.instrument.get(), &Instrument::errorOccured);
    const int traceBefore = m_simulator.simulatorLog().size();

    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(operation->currentStep() == 0, 20000);
    LoadFrame *frame = rig.simulated.instrument->units().loadFrame;
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Locked), 60000);
    const QList<double> targets =
        SimulatorFixture::regulatorTargets(m_simulator.simulatorLog().mid(traceBefore), QStringLiteral("CtrlLoad0"));
    QVERIFY2(!targets.isEmpty(), "no target given to the frame's regulator");
    QCOMPARE(targets.last(), maxForceN);
    for (double target : targets)
        QVERIFY2(target <= maxForceN, qPrintable(QString::number(target)));
    // Held under the maximum for a few seconds, with no overload.
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(1000);
        const double forceN = frame->force().toNewtons();
        QVERIFY2(forceN > maxForceN - 10.0 && forceN <= maxForceN, qPrintable(QString::number(forceN)));
    }
    QCOMPARE(frame->state(), int(StepperUnit::Locked));
    QCOMPARE(experiment->state(), ExperimentSequencer::State::Running);
    QCOMPARE(errors.count(), 0);
    experiment->emergencyStop();
    frame->unlock();
}

QTEST_MAIN(TestCompressionViewSim)
#include "tst_compressionviewsim.moc"
