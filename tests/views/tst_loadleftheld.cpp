// The double compression panel on the simulated board of a model 5
// instrument: the first frame's test is ended with "Завершить" while its
// regulator holds the step's load, as it goes on holding it after the end.
// The panel's log says which frame holds how much; a new test on the same
// frame, after "Cброс эксперимента" and "Начать", does not zero the force
// sensor under that load: it is refused before it starts with the load and
// the frame named, the frame stays ready to start, the board never gets the
// zero, and the load stays as it was. So for the
// shear carriage of a static shear test on a model 4 instrument, ended with
// "Завершить" during its shear step, and a new shear test on the same
// instrument. A test whose timed last step ends on its own leaves the
// step's load on the specimen as well: its log names it the same way.

#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "Dialogs.h"
#include "DoubleFrameRig.h"
#include "ExperimentControlWidget.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "Logger.h"
#include "SettingsManager.h"
#include "ShearPanelRig.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TipRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "0", "-v"};
constexpr double StepKpa = 50.0;
// The board's second axis carries the shear carriage.
const QStringList SecondAxis{"SensLoad1", "SensDeform1", "ActShear0", "CtrlShear0"};
// A vertical load within what a zero may take (5 kPa and the seating load),
// and a shear load well beyond it.
constexpr double LightVerticalKpa = 2.0;
constexpr double ShearKpa = 25.0;

struct Rig : DoubleFrameRig
{
    explicit Rig(const QString &port)
        : DoubleFrameRig(port)
    {
        view->show();
    }
    QPushButton *button(const char *name) const
    {
        return view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"))
            ->findChild<QPushButton *>(QLatin1String(name));
    }
    QStringList messages() const { return logMessages(*experiment->logger()); }
    bool logged(const QString &part) const
    {
        for (const QString &message : messages()) {
            if (message.contains(part))
                return true;
        }
        return false;
    }
};

// Questions answered yes, every other box with its button.
Dialogs::Button answer(const Dialogs::Request &request)
{
    return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes) : Dialogs::Button(Dialogs::Ok);
}

// The newtons a log line names after `unit`: "<unit> удерживает 200 Н".
double heldNewtons(const QStringList &messages, const QString &pattern)
{
    const QRegularExpression held(pattern);
    for (const QString &message : messages) {
        const QRegularExpressionMatch match = held.match(message);
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return qQNaN();
}

// The log lines telling of a load left on the specimen that show another
// priority than information ("ИНФО"), or "none told" when no line tells of it.
QString heldToldOtherwise(const QStringList &messages)
{
    const QStringList told = messages.filter(QStringLiteral("Образец остался под нагрузкой"));
    if (told.isEmpty())
        return QStringLiteral("none told");
    QStringList otherwise;
    for (const QString &message : told) {
        if (!message.startsWith(LogModel::priorityNames().at(LogModel::Info) + QLatin1Char(' ')))
            otherwise << message;
    }
    return otherwise.join(QLatin1Char('\n'));
}

} // namespace

class TestLoadLeftHeld : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void newTestRefusesTheLoadLeftHeld();
    void newShearTestRefusesTheCarriagesLoad();
    void timedLastStepEndedSaysTheLoadLeft();

private:
    SimulatorFixture m_simulator;
};

void TestLoadLeftHeld::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Each test on a board of its own: what one test leaves held is no other's.
void TestLoadLeftHeld::init()
{
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestLoadLeftHeld::newTestRefusesTheLoadLeftHeld()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers(answer);
    LoadFrame *frame = rig.simulated.instrument->units().loadFrame;
    QVERIFY(frame);
    // The first frame: one long static step.
    SteppedLoadingModel *steps = rig.experiment->firstLoadingOperation()->model();
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(StepKpa);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
    steps->addStep(step);
    const double stepN = Pressure::fromKilopascals(StepKpa).toForce(rig.first.area()).toNewtons();

    QSignalSpy finished(rig.experiment.get(), &AbstractDoubleExperiment::finished);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    // The regulator holds the step.
    QTRY_VERIFY_WITH_TIMEOUT(frame->state() == StepperUnit::Locked && frame->force().toNewtons() > 0.9 * stepN,
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnRightStop")->isEnabled(), 15000);
    QTest::mouseClick(rig.button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);

    // The frame still holds the step's load, and the log says so.
    QVERIFY(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode > 0);
    const double heldN = heldNewtons(rig.messages(), QStringLiteral("силовая рама удерживает (\\d+) Н"));
    QVERIFY2(qAbs(heldN - stepN) < 0.2 * stepN, qPrintable(rig.messages().join('\n')));
    QCOMPARE(heldToldOtherwise(rig.messages()), QString());
    const int zeroes = m_simulator.simulatorLog().count("SensorNull SensLoad0");
    QVERIFY(zeroes > 0); // the first test's own zero

    // A new specimen on the same frame, started as the operator does.
    emit rig.view->findChild<ExperimentControlWidget *>(QStringLiteral("wgtFirstControlButtons"))->nullRequested();
    auto *dialog = rig.view->findChild<SpecimenResetDialog *>();
    QVERIFY(dialog);
    auto *specimen = new Specimen;
    SimulatedInstrument::setCompressionSize(specimen);
    emit dialog->specimenSelected(specimen);
    // The reset cleared the programme: the new test gets its own.
    QCOMPARE(steps->stepCount(), 0);
    steps->addStep(step);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);

    // Refused before it starts, with the load and the frame that holds it
    // named; the frame stays ready to start.
    QTRY_VERIFY2_WITH_TIMEOUT(rig.logged(QStringLiteral("Обнуление датчика силы отменено: датчик показывает")),
                              qPrintable(rig.messages().join('\n')), 30000);
    QTest::qWait(500);
    QCOMPARE(finished.count(), 1);
    QVERIFY(rig.button("btnLeftStart")->isEnabled());
    // Nothing to finish: the new test has not begun.
    QVERIFY(!rig.button("btnRightStop")->isEnabled());
    const double shownN = heldNewtons(rig.messages(), QStringLiteral("датчик показывает (\\d+) Н"));
    QVERIFY2(qAbs(shownN - stepN) < 0.2 * stepN, qPrintable(rig.messages().join('\n')));
    QVERIFY(rig.logged(QStringLiteral("образец нагружен (силовая рама удерживает нагрузку, заданную не этим "
                                      "испытанием)")));
    QVERIFY(!rig.logged(QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")));
    // No zero reached the board, and the load is as it was.
    QTest::qWait(500);
    QCOMPARE(m_simulator.simulatorLog().count("SensorNull SensLoad0"), zeroes);
    QVERIFY(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode > 0);
    QVERIFY(qAbs(frame->force().toNewtons() - stepN) < 0.2 * stepN);
}

void TestLoadLeftHeld::timedLastStepEndedSaysTheLoadLeft()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers(answer);
    SteppedLoadingModel *steps = rig.experiment->firstLoadingOperation()->model();
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(StepKpa);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 5);
    steps->addStep(step);
    const double stepN = Pressure::fromKilopascals(StepKpa).toForce(rig.first.area()).toNewtons();

    QSignalSpy finished(rig.experiment.get(), &AbstractDoubleExperiment::finished);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
    QVERIFY2(rig.logged(QStringLiteral("Испытание завершено.")), qPrintable(rig.messages().join('\n')));

    // The specimen carries the step's load still, and the log says so with
    // the force the board's frame puts on it.
    const double boardN = m_simulator.specimenForce(0);
    QVERIFY2(boardN > 0.8 * stepN, qPrintable(QString::number(boardN)));
    const double saidN = heldNewtons(rig.messages(),
                                     QStringLiteral("Образец остался под нагрузкой: силовая рама удерживает (\\d+) Н"));
    QVERIFY2(qAbs(saidN - boardN) < 0.05 * boardN + 2.0,
             qPrintable(rig.messages().join('\n') + QStringLiteral("\nboard %1 N").arg(boardN)));
    QCOMPARE(heldToldOtherwise(rig.messages()), QString());
}

void TestLoadLeftHeld::newShearTestRefusesTheCarriagesLoad()
{
    using Interval = TimeLongInterval;
    // The vertical step short, the shear step long: the operator ends the
    // test while the carriage's regulator holds the shear.
    ShearPanelRig rig(m_simulator.portName(), 67, SecondAxis, Interval::fromHoursMinutesSeconds(0, 0, 2));
    QVERIFY(rig.simulated.isValid());
    rig.newTest(LightVerticalKpa, Interval::fromHoursMinutesSeconds(0, 0, 2), ShearKpa,
                Interval::fromHoursMinutesSeconds(1, 0, 0));
    LoadFrame *carriage = rig.simulated.instrument->units().shearDevice;
    QVERIFY(carriage);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    Dialogs::ScopedResponder answers(answer);
    auto button = [&rig](const char *name) { return rig.view->findChild<QPushButton *>(QLatin1String(name)); };
    rig.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
    const double shearN = Pressure::fromKilopascals(ShearKpa).toForce(rig.specimen->area()).toNewtons();

    QSignalSpy finished(rig.experiment.get(), &ExperimentSequencer::finished);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig.experiment->currentOperationIndex() == AbstractShearExperimentM1::Shear
                                 && carriage->state() == StepperUnit::Locked
                                 && carriage->force().toNewtons() > 0.9 * shearN,
                             180000);
    const int zeroes = m_simulator.simulatorLog().count("SensorNull SensLoad1");
    QVERIFY(zeroes > 0); // the first test's own zero of the carriage
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 15000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    // The end parks the frame first, bounded by its own 120 s: a busy machine
    // whose board misses answers can take all of it.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 180000);

    // The carriage still holds the shear step's load, and the panel's log
    // names it with its load.
    QVERIFY(m_simulator.driveState(QStringLiteral("ActShear0")).regulatorMode > 0);
    const QStringList ended = logMessages(*rig.experiment->logger());
    const double heldN = heldNewtons(ended, QStringLiteral("Образец остался под нагрузкой: .*срезовая каретка удерживает (\\d+) Н"));
    QVERIFY2(qAbs(heldN - shearN) < 0.2 * shearN, qPrintable(ended.join('\n')));

    // A new specimen and test on the same instrument, started as the
    // operator does.
    rig.newTest(LightVerticalKpa, Interval::fromHoursMinutesSeconds(0, 0, 2), ShearKpa,
                Interval::fromHoursMinutesSeconds(0, 0, 2));
    rig.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
    QSignalSpy started(rig.experiment.get(), &ExperimentSequencer::started);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    const int tipsBefore = tips.tips().size();
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);

    // The carriage's zero is refused before the test starts, in a box and
    // the log, with its load and the carriage named; the panel stays ready.
    QTRY_VERIFY_WITH_TIMEOUT(tips.tips().size() > tipsBefore, 30000);
    QVERIFY(tips.tips().last().tip.text.contains(QStringLiteral("Обнуление датчика силы отменено")));
    QCOMPARE(started.count(), 0);
    QVERIFY(button("btnLeftStart")->isEnabled());
    const QStringList messages = logMessages(*rig.experiment->logger());
    const double shownN = heldNewtons(messages, QStringLiteral("Обнуление датчика силы отменено: датчик показывает (\\d+) Н"));
    QVERIFY2(qAbs(shownN - shearN) < 0.2 * shearN, qPrintable(messages.join('\n')));
    QVERIFY2(!messages.filter(QStringLiteral("образец нагружен (срезовая каретка удерживает нагрузку, заданную не "
                                             "этим испытанием)"))
                  .isEmpty(),
             qPrintable(messages.join('\n')));
    QVERIFY(messages.filter(QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")).isEmpty());
    // No zero of the carriage reached the board, and its load is as it was.
    QTest::qWait(500);
    QCOMPARE(m_simulator.simulatorLog().count("SensorNull SensLoad1"), zeroes);
    QVERIFY(m_simulator.driveState(QStringLiteral("ActShear0")).regulatorMode > 0);
    QVERIFY(qAbs(carriage->force().toNewtons() - shearN) < 0.2 * shearN);
}

QTEST_MAIN(TestLoadLeftHeld)
#include "tst_loadleftheld.moc"
