// How a panel's run row follows its test on the simulated board: "Начать" is
// disabled while the test runs, and once the operator has ended it with
// "Завершить" the panel's log says the test is over and the row offers no run
// button (the panel has nothing more to run).

#include "AbstractShearExperiment.h"
#include "Dialogs.h"
#include "ExperimentSequencer.h"
#include "InstrumentConfig.h"
#include "LogMessages.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "MaxDeformModel.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TipRecorder.h"

#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

// The board's second axis carries the shear carriage.
const QStringList SecondAxis{"SensLoad1", "SensDeform1", "ActShear0", "CtrlShear0"};

// Questions answered yes, every other box with its button.
Dialogs::Button answer(const Dialogs::Request &request)
{
    return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes)
                                                                           : Dialogs::Button(Dialogs::Ok);
}

} // namespace

class TestPanelEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finishEndsTheShearPanel_data();
    void finishEndsTheShearPanel();

private:
    SimulatorFixture m_simulator;
};

void TestPanelEnds::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start({"--addresses", "1"}), qPrintable(m_simulator.errorString()));
}

void TestPanelEnds::finishEndsTheShearPanel_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("static shear") << 65;
    QTest::newRow("static shear, model 4") << 67;
}

void TestPanelEnds::finishEndsTheShearPanel()
{
    QFETCH(int, type);
    SimulatedInstrument simulated(m_simulator.portName(), [type](InstrumentConfig *config) {
        config->instrumentType = type == 65 ? 3 : 4;
        config->chamber.triaxialChamberType = 2;
        config->unitConfig(QStringLiteral("shearDevice"))->channels =
            UnitChannels(SecondAxis.at(0), SecondAxis.at(1), SecondAxis.at(2), SecondAxis.at(3));
    });
    QVERIFY(simulated.isValid());
    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    std::unique_ptr<ExperimentSequencer> experiment;
    std::unique_ptr<QWidget> view;
    if (type == 65) {
        auto *e = new StaticShearExperiment(&pv);
        experiment.reset(e);
        view.reset(new ShearExperimentView(e, &json, nullptr));
    } else {
        auto *e = new StaticShearExperimentM1(simulated.instrument.get(), &specimen);
        experiment.reset(e);
        view.reset(new ShearExperimentViewM1(e, &json, nullptr));
    }
    // One long vertical step: the operator ends the test during it.
    auto *vertical = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(25.0);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
    vertical->model()->addStep(step);
    auto *shear = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().last());
    shear->model()->addStep(step);
    shear->maxDeformModel()->setData(shear->maxDeformModel()->index(0, 1), StepCells::weighted(0, 0.3), Qt::EditRole);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    auto button = [&view](const char *name) { return view->findChild<QPushButton *>(QLatin1String(name)); };
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop", "btnTouchRedNull"})
        QVERIFY2(button(name), name);

    TipRecorder tips(TipRecorder::Answer::ByItself);
    Dialogs::ScopedResponder answers(answer);
    QSignalSpy started(experiment.get(), &ExperimentSequencer::started);
    QSignalSpy finished(experiment.get(), &ExperimentSequencer::finished);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Running, 180000);
    // While it runs there is nothing to start.
    QVERIFY(!button("btnLeftStart")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 15000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

    // Over: said in the panel's log, and no run button is left.
    const QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY(messages.filter(QStringLiteral("Операция завершилась с ошибкой")).isEmpty());
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
        QVERIFY2(!button(name)->isVisible(), name);
    // The panel resets no experiment of its own: no reset is offered either.
    QVERIFY(!button("btnTouchRedNull")->isVisible());
}

QTEST_MAIN(TestPanelEnds)
#include "tst_panelends.moc"
