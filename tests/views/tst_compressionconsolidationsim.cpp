// The consolidation of a static compression step on the simulated board, run
// from the compression panel's buttons: the step's force takes a minute to
// arrive (the board's regulator ramps it) and the specimen settles under it
// along Terzaghi's curve. The "Консолидация" tab shows the processor's
// square-root t90, within 8 % of the specimen's true t90 (ten and more times
// the ramp), and no valid result comes before 0.8 of it. The laboratory's
// twenty minutes pass in about two: the board's model
// (--time-scale) and the program's test clock run the same number of times
// faster than real time. The rate is one the bus holds on a busy machine: a
// reading the program takes a second late (polls that time out while every
// core is taken) is ten seconds of the laboratory's time late, not half a
// minute, against a t90 of eleven minutes.
//
// The tab keeps its width when the results come: its details column is as
// wide with them as before them, the tab needs no more room across, and
// every label of the tab shows its text whole.

#include "AbstractCompressionExperiment.h"
#include "CommonOnlineWidget.h"
#include "CompressionExperimentView.h"
#include "ConsProcInstanceInterface.h"
#include "ConsProcPlot.h"
#include "ConsolidationProcessor.h"
#include "Dialogs.h"
#include "ExperimentData.h"
#include "FastTestClock.h"
#include "Logger.h"
#include "Meth1OnlineWidget.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "ui_Meth1OnlineWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr double Pi = 3.14159265358979323846;
// Laboratory seconds per real second, of the board and of the program.
constexpr double Rate = 10.0;
constexpr double RampSeconds = 60.0;
// The board's time scale of the consolidation (--primary-time), seconds.
constexpr double ConsolidationTimeScale = 760.0;

// Terzaghi's average degree of consolidation of a layer drained at both ends
// under a load applied at once, at the time factor T.
double degree(double T)
{
    double sum = 0.0;
    for (int m = 0; m < 400; ++m) {
        const double M = (2 * m + 1) * Pi / 2;
        sum += 2.0 / (M * M) * std::exp(-M * M * T);
    }
    return 1.0 - sum;
}

// The time factor at which the degree reaches `u`, by bisection.
double timeFactor(double u)
{
    double low = 1e-4, high = 5.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (low + high) / 2;
        (degree(mid) < u ? low : high) = mid;
    }
    return (low + high) / 2;
}

} // namespace

namespace {

// The consolidation tab as it is laid out now.
struct TabLayout
{
    int least = 0;   // the least width of what the tab shows
    int details = 0; // the width of the details column
    int across = 0;  // how far the tab scrolls across
};

TabLayout tabLayout(QWidget *common, QWidget *details)
{
    TabLayout layout;
    layout.least = common->minimumSizeHint().width();
    layout.details = details->width();
    for (QWidget *up = common->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            layout.across = area->horizontalScrollBar()->maximum();
            break;
        }
    }
    return layout;
}

// The labels of the tab narrower than their texts.
QStringList cutLabels(QWidget *common)
{
    QStringList faults;
    for (QLabel *label : common->findChildren<QLabel *>()) {
        if (label->isVisible() && label->width() < label->minimumSizeHint().width())
            faults << QStringLiteral("%1 \"%2\" is %3 px wide of %4")
                          .arg(label->objectName(), label->text())
                          .arg(label->width())
                          .arg(label->minimumSizeHint().width());
    }
    return faults;
}

} // namespace

class TestCompressionConsolidationSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rampedStepGivesACredibleT90_data();
    void rampedStepGivesACredibleT90();
};

void TestCompressionConsolidationSim::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

void TestCompressionConsolidationSim::rampedStepGivesACredibleT90_data()
{
    QTest::addColumn<double>("stiffness"); // N/um: the specimen's immediate settlement is the force over it
    // 250 kPa on 71.4 mm: about 1 kN, 100 um at once and 400 um of consolidation.
    QTest::newRow("immediate settlement a quarter") << 10.0;
}

void TestCompressionConsolidationSim::rampedStepGivesACredibleT90()
{
    QFETCH(double, stiffness);
    const double trueT90 = timeFactor(0.9) * ConsolidationTimeScale / 60.0; // minutes
    QVERIFY(trueT90 * 60.0 >= 10 * RampSeconds);

    SimulatorFixture simulator;
    QVERIFY2(simulator.start({"--addresses", "1", "--gap", "0", "--creep", "0", "--stiffness",
                              QString::number(stiffness), "--primary-settle", "400", "--primary-time",
                              QString::number(ConsolidationTimeScale), "--primary-ramp", QString::number(RampSeconds),
                              "--time-scale", QString::number(Rate)},
                             SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(simulator.errorString()));
    SimulatedInstrument simulated(QFileInfo(simulator.portName()).fileName());
    QVERIFY(simulated.isValid());
    const QString restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
    QDir().mkpath(restoreDir);
    SettingsManager::instance().setRestorePath(restoreDir);
    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });

    FastTestClock clock(Rate);
    auto *experiment = new CompressionStaticExperiment(&pv);
    std::unique_ptr<AbstractCompressionExperiment> owner(experiment);
    CompressionExperimentView view(experiment, &json, nullptr);
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(250.0);
    step.criterion = StepCells::Manual;
    experiment->staticCompressionOperation()->model()->addStep(step);
    view.resize(1280, 860);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The operator opens the consolidation tab.
    auto *tabs = view.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    int tab = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Консолидация"))
            tab = i;
    QVERIFY(tab >= 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(tab).center());
    QCOMPARE(tabs->currentIndex(), tab);
    auto *common = view.findChild<CommonOnlineWidget *>();
    auto *processor = view.findChild<ConsolidationProcessor *>();
    QVERIFY(common && processor);
    const Ui_Meth1OnlineWidget *form = common->method1Widget()->form();
    QTRY_COMPARE(cutLabels(common).join('\n'), QString());
    const TabLayout before = tabLayout(common, form->grpDetails);

    // Every reading of the step: the step's time in minutes, the earliest
    // valid t90 or lineT100Plotted(true).
    ExperimentData *series = experiment->logger()->curve(QStringLiteral("VerticalDeformRelative"));
    QVERIFY(series);
    double stepMinutes = 0.0;
    double firstValid = -1.0;
    connect(series, &ExperimentData::pointInserted, this, [&] {
        stepMinutes = series->duration().toSeconds() / 60.0;
        if (firstValid < 0 && processor->instance()->method1Results().t90Valid)
            firstValid = stepMinutes;
    });
    // Emitted as the processor takes the point in, before the slot above.
    connect(processor, &ConsolidationProcessor::lineT100Plotted, this, [&](bool flag) {
        if (flag && firstValid < 0)
            firstValid = series->duration().toSeconds() / 60.0;
        return flag;
    });

    QSignalSpy finished(experiment, &ExperimentSequencer::finished);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("btnLeftStart")), Qt::LeftButton);
    // The step runs to twice its t90, about 130 s: a ceiling of three times that.
    QTRY_VERIFY_WITH_TIMEOUT(stepMinutes >= 2 * trueT90, 400000);

    const Meth1Results r = processor->instance()->method1Results();
    const QString shown = form->lblValResult_t90->text();
    QCOMPARE(shown, ConsProcPlot::number(r.t90, r.t90Valid));
    QVERIFY2(r.t90Valid,
             qPrintable(QStringLiteral("no t90 at %1 min (true t90 %2 min)").arg(stepMinutes).arg(trueT90)));
    const double error = r.t90 / trueT90 - 1.0;
    QVERIFY2(std::abs(error) <= 0.08, qPrintable(QStringLiteral("t90 %1 min shown \"%2\", true %3 min: %4 %")
                                                     .arg(r.t90)
                                                     .arg(shown)
                                                     .arg(trueT90)
                                                     .arg(100 * error, 0, 'f', 1)));
    // The points and results shown, the tab as wide as before them.
    for (QLabel *point : {form->lblTimeP0, form->lblValueP0, form->lblTimeP1, form->lblValueP1})
        QVERIFY2(point->text() != QStringLiteral("???"), qPrintable(point->objectName()));
    QTRY_COMPARE(cutLabels(common).join('\n'), QString());
    const TabLayout after = tabLayout(common, form->grpDetails);
    QCOMPARE(after.details, before.details);
    QVERIFY2(after.least <= before.least && after.across <= before.across,
             qPrintable(QStringLiteral("%1 px scrolled %2 across before the results, %3 px scrolled %4 with them")
                            .arg(before.least)
                            .arg(before.across)
                            .arg(after.least)
                            .arg(after.across)));
    QVERIFY2(firstValid >= 0.8 * trueT90,
             qPrintable(QStringLiteral("valid at %1 min, true t90 %2 min").arg(firstValid).arg(trueT90)));
    qInfo().noquote() << QStringLiteral("t90 %1 min (true %2 min, %3 %), first valid at %4 min")
                             .arg(r.t90, 0, 'f', 2)
                             .arg(trueT90, 0, 'f', 2)
                             .arg(100 * error, 0, 'f', 1)
                             .arg(firstValid, 0, 'f', 2);

    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("btnRightStop")), Qt::LeftButton);
    QVERIFY(finished.wait(15000));
}

QTEST_MAIN(TestCompressionConsolidationSim)
#include "tst_compressionconsolidationsim.moc"
