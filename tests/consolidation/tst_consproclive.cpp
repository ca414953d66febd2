// A whole consolidation step followed live in the common widget: the
// generated curve reaches the series point by point through the driver, the
// operator picks bounds on both methods while it grows.

#include "CommonOnlineWidget.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationDriver.h"
#include "ConsolidationProcessor.h"
#include "ConsProcPlot.h"
#include "ConsOracle.h"
#include "ExperimentData.h"
#include "Meth1OnlineWidget.h"
#include "Meth2OnlineWidget.h"
#include "Specimen.h"
#include "ui_Meth1OnlineWidget.h"
#include "ui_Meth2OnlineWidget.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

void clickAt(QCustomPlot *plot, double key, double value)
{
    plot->replot();
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(plot->xAxis2->coordToPixel(key)), int(plot->yAxis->coordToPixel(value))));
}

Specimen twentyMillimetres()
{
    Specimen specimen;
    specimen.setHeight(Measurements::Length::fromMillimeters(20.0));
    return specimen;
}

// A processor of a 20-mm specimen following a series, its common widget shown
// as a panel's "Консолидация" tab shows it.
struct LiveTab
{
    LiveTab()
        : processor(&specimen)
    {
        processor.setExperimentData(&series);
        common = qobject_cast<CommonOnlineWidget *>(processor.createWidget(nullptr));
        if (common) {
            common->resize(1280, 860);
            common->show();
        }
    }

    Specimen specimen = twentyMillimetres();
    ExperimentData series;
    ConsolidationProcessor processor;
    CommonOnlineWidget *common = nullptr;
};

} // namespace

class TestConsProcLive : public QObject
{
    Q_OBJECT

private slots:
    void wholeStepWithPicks();
    void stepChangeClearsWhatTheTabShows();
};

void TestConsProcLive::wholeStepWithPicks()
{
    ConsOracle::Step step;
    step.h = 2.0;
    step.cv = 0.05;
    step.epsI = 0.002;
    step.schedule = ConsOracle::Schedule::Logger;
    LiveTab tab;
    QVERIFY(tab.common);
    QVERIFY(QTest::qWaitForWindowExposed(tab.common));
    ExperimentData &series = tab.series;
    ConsolidationProcessor &processor = tab.processor;
    CommonOnlineWidget *common = tab.common;
    QSignalSpy plotted(&processor, &ConsolidationProcessor::lineT100Plotted);
    const ConsProcCalc &calc = static_cast<ConsProcPluginInstance *>(processor.instance())->calc();

    ConsolidationDriver driver(&series, ConsOracle::generate(step));
    const int total = driver.remaining();
    driver.feed(total / 2);

    // Mid-step: the AB bounds by hand.
    Meth1OnlineWidget *method1 = common->method1Widget();
    const Ui_Meth1OnlineWidget *ui1 = method1->form();
    ui1->rbtABLinePMan->click();
    const int i0 = calc.size() / 4, i1 = calc.size() / 2;
    ui1->btnSetP0->click();
    clickAt(ui1->wgtPlot, calc.timeMinSqrt().at(i0), calc.epsylon().at(i0));
    ui1->btnSetP1->click();
    clickAt(ui1->wgtPlot, calc.timeMinSqrt().at(i1), calc.epsylon().at(i1));
    ui1->btnSetP1->click();
    double x = 0, eps0 = 0, eps1 = 0;
    QVERIFY(calc.meth1ABLineP0(x, eps0) >= 0);
    QVERIFY(calc.meth1ABLineP1(x, eps1) >= 0);
    const QString label0 = ui1->lblValueP0->text();
    const QString time1 = ui1->lblTimeP1->text();
    QVERIFY(label0 != QStringLiteral("???") && time1 != QStringLiteral("???"));

    driver.feedAll();
    QCOMPARE(series.size(), total);
    // The bounds stay on their ε as the curve grows; the labels follow them.
    double y = 0;
    QVERIFY(calc.meth1ABLineP0(x, y) >= 0);
    QCOMPARE(y, eps0);
    QVERIFY(calc.meth1ABLineP1(x, y) >= 0);
    QCOMPARE(y, eps1);
    QCOMPARE(ui1->lblValueP0->text(), label0);
    QCOMPARE(calc.committedUserChoice().ABLimitValtype, int(LimitUserPoints));
    QVERIFY(!plotted.isEmpty());
    QCOMPARE(plotted.last().at(0).toBool(), true);
    QVERIFY(calc.publishedMeth1Results().t100Valid);
    QVERIFY(ui1->lblValResult_t100->text() != QStringLiteral("???"));

    // Every point of the series is in the record once, in time order.
    QCOMPARE(calc.size(), series.size());
    for (int i = 1; i < calc.size(); ++i)
        QVERIFY(calc.timeMin().at(i) > calc.timeMin().at(i - 1));

    // Method 2: the late stretch by hand fills its results.
    common->findChild<QPushButton *>(QStringLiteral("btnChangeMethod2"))->click();
    Meth2OnlineWidget *method2 = common->method2Widget();
    const Ui_Meth2OnlineWidget *ui2 = method2->form();
    QVERIFY(QTest::qWaitForWindowExposed(method2));
    ui2->rbtC2LinePMan->click();
    const int late0 = calc.size() * 3 / 4, late1 = calc.size() - 2;
    ui2->btnSetP0_C2->click();
    clickAt(ui2->wgtPlot, calc.timeMin().at(late0), calc.epsylon().at(late0));
    ui2->btnSetP1_C2->click();
    clickAt(ui2->wgtPlot, calc.timeMin().at(late1), calc.epsylon().at(late1));
    const Meth2Results r2 = calc.publishedMeth2Results();
    QVERIFY(r2.published);
    QVERIFY(r2.t100Valid && r2.CalphaValid);
    QCOMPARE(ui2->lblValResult_t100->text(), QString::number(r2.t100, 'g', 6));
    QCOMPARE(ui2->lblValResult_calpha->text(), QString::number(r2.Calpha, 'g', 6));
    QVERIFY(ui2->lblTimeP1_C2->text() != QStringLiteral("???"));

    // A further point redraws both; the choices made stay committed.
    series.addPoint(series.lastPoint().value, series.lastPoint().time.addSecs(60));
    QCOMPARE(calc.size(), series.size());
    QCOMPARE(calc.committedUserChoice().C2LimitValtype, int(LimitUserPoints));
}

// Two loading steps on one series, as a panel's "Консолидация" tab follows
// them: at every point, and at once after the step change (before the next
// reading), the tab shows the results of both methods that the calculation
// holds for the step under way; after the change that is none.
void TestConsProcLive::stepChangeClearsWhatTheTabShows()
{
    QVector<ConsOracle::Step> steps(2);
    steps[0].cv = 0.05;
    steps[0].epsI = 0.002;
    steps[0].noise = 2e-5;
    steps[0].schedule = ConsOracle::Schedule::Logger;
    steps[1] = steps[0];
    steps[1].cv = 0.08;
    steps[1].seed = 7;
    const QVector<QVector<ConsOracle::Point>> chain = ConsOracle::chain(steps);
    LiveTab tab;
    QVERIFY(tab.common);
    QVERIFY(QTest::qWaitForWindowExposed(tab.common));
    ExperimentData &series = tab.series;
    ConsolidationProcessor &processor = tab.processor;
    CommonOnlineWidget *common = tab.common;
    const ConsProcCalc &calc = static_cast<ConsProcPluginInstance *>(processor.instance())->calc();
    const Ui_Meth1OnlineWidget *ui1 = common->method1Widget()->form();
    const Ui_Meth2OnlineWidget *ui2 = common->method2Widget()->form();
    auto shown = [&] {
        return QStringList{ui1->lblValResult_t100->text(), ui1->lblValResult_t90->text(),
                           ui1->lblValResult_t50->text(),  ui1->lblValResult_cv->text(),
                           ui2->lblValResult_t100->text(), ui2->lblValResult_t50->text(),
                           ui2->lblValResult_cv->text(),   ui2->lblValResult_calpha->text()};
    };
    auto held = [&] {
        using ConsProcPlot::number;
        const Meth1Results r1 = calc.meth1Results();
        const Meth2Results r2 = calc.meth2Results();
        return QStringList{number(r1.t100, r1.t100Valid), number(r1.t90, r1.t90Valid),
                           number(r1.t50, r1.t50Valid),   number(r1.Cv, r1.CvValid),
                           number(r2.t100, r2.t100Valid), number(r2.t50, r2.t50Valid),
                           number(r2.Cv, r2.CvValid),     number(r2.Calpha, r2.CalphaValid)};
    };
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int s = 0; s < chain.size(); ++s) {
        if (s > 0) {
            processor.clearData();
            QCOMPARE(shown(), held());
            QCOMPARE(shown().filter(QStringLiteral("???")).size(), 8);
        }
        for (const ConsOracle::Point &p : chain.at(s)) {
            series.addPoint(p.eps, start.addSecs(p.seconds));
            QCOMPARE(shown(), held());
        }
        // Each step ends with a t100 to show.
        QVERIFY(calc.meth1Results().t100Valid);
        QVERIFY(ui1->lblValResult_t100->text() != QStringLiteral("???"));
    }
}

QTEST_MAIN(TestConsProcLive)
#include "tst_consproclive.moc"
