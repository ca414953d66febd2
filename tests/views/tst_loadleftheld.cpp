// The double compression panel on the simulated board of a model 5
// instrument: the first frame's test is ended with "Завершить" while its
// regulator holds the step's load, as it goes on holding it after the end.
// The panel's log says which frame holds how much; a new test on the same
// frame, after "Cброс эксперимента" and "Начать", does not zero the force
// sensor under that load: it is refused with the load and the frame named,
// the board never gets the zero, and the load stays as it was.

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
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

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

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "0", "-v"};
constexpr double StepKpa = 50.0;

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

} // namespace

class TestLoadLeftHeld : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newTestRefusesTheLoadLeftHeld();

private:
    SimulatorFixture m_simulator;
};

void TestLoadLeftHeld::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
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
    const int zeroes = m_simulator.simulatorLog().count("SensorNull SensLoad0");
    QVERIFY(zeroes > 0); // the first test's own zero

    // A new specimen on the same frame, started as the operator does.
    emit rig.view->findChild<ExperimentControlWidget *>(QStringLiteral("wgtFirstControlButtons"))->nullRequested();
    auto *dialog = rig.view->findChild<SpecimenResetDialog *>();
    QVERIFY(dialog);
    auto *specimen = new Specimen;
    SimulatedInstrument::setCompressionSize(specimen);
    emit dialog->specimenSelected(specimen);
    QTRY_VERIFY_WITH_TIMEOUT(rig.button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(rig.button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);

    // Refused with the load and the frame that holds it named.
    QVERIFY2(rig.logged(QStringLiteral("Обнуление датчика силы отменено: датчик показывает")),
             qPrintable(rig.messages().join('\n')));
    const double shownN = heldNewtons(rig.messages(), QStringLiteral("датчик показывает (\\d+) Н"));
    QVERIFY2(qAbs(shownN - stepN) < 0.2 * stepN, qPrintable(rig.messages().join('\n')));
    QVERIFY(rig.logged(QStringLiteral("образец нагружен (силовая рама удерживает нагрузку, заданную не этим "
                                      "испытанием)")));
    QVERIFY(rig.logged(QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")));
    // No zero reached the board, and the load is as it was.
    QTest::qWait(500);
    QCOMPARE(m_simulator.simulatorLog().count("SensorNull SensLoad0"), zeroes);
    QVERIFY(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode > 0);
    QVERIFY(qAbs(frame->force().toNewtons() - stepN) < 0.2 * stepN);
}

QTEST_MAIN(TestLoadLeftHeld)
#include "tst_loadleftheld.moc"
