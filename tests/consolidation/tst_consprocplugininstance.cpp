// The processing instance: its calculation operations and their signals.

#include "CommonOnlineWidget.h"
#include "ConsProcPluginInstance.h"

#include <QtTest>
#include <memory>

// Checks how a processing instance reports its calculations and which settings survive a reset, a
// new widget or a new loading step. Each test builds its own instance, so none depends on
// another's state or order. Points go in as number, relative settlement and time; results come
// back through signals, an output struct or the instance's getters.
class TestConsProcPluginInstance : public QObject
{
    Q_OBJECT

private slots:
    void recalculationOrderOfSignals();
    void tooFewPointsPublishThePreviousResults();
    void parameters();
    void commonWidgetSetsTheLiveChoices();
    void newStepKeepsChoicesAndTakesTheHeight();
};

void TestConsProcPluginInstance::recalculationOrderOfSignals()
{
    ConsProcPluginInstance instance;
    QStringList order;
    connect(&instance, &ConsProcPluginInstance::SignalMeth1Recalculated, [&] { order << "method 1"; });
    connect(&instance, &ConsProcInstanceInterface::t100Recalculated,
            [&](bool valid) { order << QStringLiteral("t100 %1").arg(valid); });
    connect(&instance, &ConsProcPluginInstance::SignalMeth2Recalculated, [&] { order << "method 2"; });
    // One point cannot give a t100, so the signal carries false, which arg() writes as "0".
    instance.addPointAndRecalcAll({1, 0.01, 1.0});
    QCOMPARE(order, QStringList({"method 1", "t100 0", "method 2"}));
    order.clear();
    Meth1Results r;
    instance.recalculateMethod1(&r);
    QCOMPARE(order, QStringList({"method 1", "t100 0"}));
}

void TestConsProcPluginInstance::tooFewPointsPublishThePreviousResults()
{
    ConsProcPluginInstance instance;
    Meth1Results previous;
    previous.t90 = 12;
    previous.t90Valid = true;
    instance.calc().setPublishedMeth1Results(previous);
    // Time i² makes the settlement 0.001·√t, a straight line over root time; 19 such points still
    // leave the earlier t90 of 12 standing.
    for (int i = 1; i <= 19; ++i)
        instance.addPoint({i, 0.001 * i, double(i * i)});
    Meth1Results out;
    instance.recalcMethod1(&out);
    QVERIFY(out.published);
    QVERIFY(out.t90Valid);
    QCOMPARE(out.t90, 12.0);
    QCOMPARE(instance.method1Results().t90, 12.0);
}

void TestConsProcPluginInstance::parameters()
{
    ConsProcPluginInstance instance;
    instance.setH(2.0);
    instance.setFt(3.0);
    // The 3.0 is not kept: ft reads back as 1.45.
    QCOMPARE(instance.ft(), 1.45);
    instance.setTemperature(30);
    // Setting the temperature replaces the ft set before it.
    QCOMPARE(instance.ft(), 0.8);
    QCOMPARE(instance.temperature(), 30.0);
    instance.setTimeFactor90(0.9);
    instance.setTimeOrigin(7);
    QCOMPARE(instance.timeOrigin(), 7.0);
    instance.reset();
    QCOMPARE(instance.h(), 5.0);
    QCOMPARE(instance.timeFactor90(), 0.848);
    QCOMPARE(instance.timeOrigin(), 0.0);
}

void TestConsProcPluginInstance::commonWidgetSetsTheLiveChoices()
{
    ConsProcPluginInstance instance;
    instance.setH(2.0);
    instance.addPoint({1, 0.5, 1.0});
    // Without a parent the widget belongs to the test, so the smart pointer deletes it.
    const std::unique_ptr<QWidget> widget(instance.createCommonWidget(nullptr));
    QVERIFY(qobject_cast<CommonOnlineWidget *>(widget.get()));
    QCOMPARE(instance.h(), 2.0);
    // Creating the widget drops the point already added but leaves the height alone.
    QCOMPARE(instance.calc().size(), 0);
    const ConsProcUserChoice live{LimitAuto, LimitAuto, LimitAuto, LinePolynomial, LinePolynomial, LinePolynomial};
    QVERIFY(instance.calc().committedUserChoice() == live);
}

void TestConsProcPluginInstance::newStepKeepsChoicesAndTakesTheHeight()
{
    ConsProcPluginInstance instance;
    // The widget commits the polynomial line choice that must outlive startStep below.
    const std::unique_ptr<QWidget> widget(instance.createCommonWidget(nullptr));
    instance.setH(2.0);
    instance.setTimeFactor50(0.2);
    instance.addPointAndRecalcMethod1({1, 0.5, 1.0});
    instance.startStep(1.9, 120.0);
    QCOMPARE(instance.h(), 1.9);
    QCOMPARE(instance.timeFactor50(), 0.2);
    QCOMPARE(instance.timeOrigin(), 120.0);
    QCOMPARE(instance.calc().size(), 0);
    QVERIFY(!instance.method1Results().published);
    QCOMPARE(instance.calc().committedUserChoice().ABMethod, int(LinePolynomial));
    instance.addPoint({2, 0.6, 121.5});
    // Times are stored relative to the step's origin: 121.5 - 120 = 1.5.
    QCOMPARE(instance.calc().timeMin().first(), 1.5);
}

// The tests create widgets, which need the QApplication this macro sets up when Qt Widgets is
// linked.
QTEST_MAIN(TestConsProcPluginInstance)
#include "tst_consprocplugininstance.moc"
