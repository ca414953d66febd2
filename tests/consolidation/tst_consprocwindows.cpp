// The windows of the consolidation processing: the forms, the square-root
// and logarithmic method windows with their plots and mouse picks, the
// common online widget, the read and save dialog, and the window operations
// of the processing instance with what they commit.

#include "CommonOnlineWidget.h"
#include "ConsProcPluginInstance.h"
#include "Dialogs.h"
#include "Meth1Dialog.h"
#include "Meth1OnlineWidget.h"
#include "Meth2Dialog.h"
#include "Meth2OnlineWidget.h"
#include "ConsProcPlot.h"
#include "QCPAxisTickerSquare.h"
#include "ReadSaveDataDialog.h"
#include "ui_Meth1Dialog.h"
#include "ui_Meth1OnlineWidget.h"
#include "ui_Meth2Dialog.h"
#include "ui_Meth2OnlineWidget.h"
#include "ui_CommonOnlineWidget.h"
#include "ui_ReadSaveDataDialog.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// One fixed size for the windows shown through showAt, large enough for the plot to get a real
// area: axis coordinates can only be turned into click pixels once the layout has been done.
const QSize WindowSize(1100, 760);

// A consolidation-like curve: ε grows and flattens, times 3, 4.5, 6, ...
QList<ConsProcRecord> curve(int n)
{
    // Times start at 1.5 * (0 + 2) = 3 and step by 1.5, so curve(6) ends at 10.5 and curve(30) at
    // 46.5. ε rises strictly with time, so the last point also has the largest ε; the pick tests
    // rely on both facts.
    QList<ConsProcRecord> points;
    for (int i = 0; i < n; ++i) {
        const double t = 1.5 * (i + 2);
        points.append({i + 1, 0.01 * (1 - std::exp(-t / 8.0)) + 0.0001 * t, t});
    }
    return points;
}

// The size is set before showing so that the first layout already uses it. Callers wrap the result
// in QVERIFY, since clicks and visibility checks mean nothing on a window that was not exposed in
// time.
template <class W>
bool showAt(W &window)
{
    window.resize(WindowSize);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// qobject_cast gives null for other item kinds, so lines and tracers on the plot are not counted.
int textItems(QCustomPlot *plot)
{
    int count = 0;
    for (int i = 0; i < plot->itemCount(); ++i)
        count += qobject_cast<QCPItemText *>(plot->item(i)) ? 1 : 0;
    return count;
}

// Clicks the plot at a point given in its coordinates (top axis, left axis).
void clickPlot(QCustomPlot *plot, double key, double value)
{
    // The replot brings the axis rectangle and ranges up to date; without it coordToPixel would
    // use the previous layout. The conversion to int drops the fraction, so a click may land up to
    // a pixel off the requested point, and tests should not demand an exact neighbour where points
    // are dense.
    plot->replot();
    const QPoint at(int(plot->xAxis2->coordToPixel(key)), int(plot->yAxis->coordToPixel(value)));
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at);
}

// Counts what reaches the program's log meanwhile.
struct LogCounter
{
    // The previous handler is kept for the destructor to put back, and the shared counter is
    // reset, so each scope starts from zero. While the object lives, messages are counted and not
    // printed.
    LogCounter() { previous = qInstallMessageHandler(&LogCounter::handler); count() = 0; }
    ~LogCounter() { qInstallMessageHandler(previous); }
    // The counter is static because a Qt message handler is a plain function and cannot carry an
    // object. Nested LogCounter scopes would therefore share, and reset, the same number.
    static int &count()
    {
        static int n = 0;
        return n;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &) { ++count(); }
    QtMessageHandler previous;
};

// getTickLabel is protected in the ticker; the using declaration makes it callable, so the labels
// can be checked without drawing a plot.
class TickerProbe : public QCPAxisTickerSquare
{
public:
    using QCPAxisTickerSquare::getTickLabel;
};

} // namespace

// Qt Test runs each private slot as one test and uses a slot ending in _data only to fill the
// table for the test of the same name. The class has no fields: each test builds its own
// calculator or instance, so the tests do not depend on their order.
class TestConsProcWindows : public QObject
{
    Q_OBJECT

private slots:
    void method1FormsAfterSetup();
    void method2FormsAfterSetup();
    void squareTickerLabelsTheTime();
    void squareAxisLabelsReadable_data();
    void squareAxisLabelsReadable();
    void method1AxesAndLines();
    void method1Labels();
    void method2AxesD0AndLines();
    void emptyRecordLeavesTheAxes();
    void method1PickTable_data();
    void method1PickTable();
    void method1ClickRightOfTheCurveTakesTheLastPoint();
    void clickWithoutPickChangesNothing();
    void method2PickButtons();
    void onlineClickCommitsAndIsRelayedOnce();
    void dialogModeCommitsOnOkAndApplyOnly();
    void cancelCommitsNothing();
    void execMethod1Dialog();
    void modelessMethod1WindowClosesAndIsReused();
    void commonWidgetSwitchesAndToggles();
    void dataDialogStates_data();
    void dataDialogStates();
    void selectedDataEnablesTheBoxes();
    void cancelledChooserEmptiesTheFieldAndSaveFails();
    void saveToFileWithoutNameWarns();
};

// The generated form is set up on a bare QDialog, without the window class. What is checked here
// is thus the state of the form alone, before any code selects a limit type or replaces the
// question marks.
void TestConsProcWindows::method1FormsAfterSetup()
{
    QDialog dialog;
    Ui_Meth1Dialog ui;
    ui.setupUi(&dialog);
    for (QRadioButton *radio : {ui.rbtABLinePFirstLast, ui.rbtABLinePAuto, ui.rbtABLinePMan})
        QVERIFY(!radio->isChecked());
    QVERIFY(!ui.chkShowP0->isChecked() && !ui.chkShowP1->isChecked());
    QCOMPARE(ui.cmbABLineMethod->currentIndex(), 0);
    QCOMPARE(ui.cmbEpsRngBegin->currentIndex(), 0);
    QCOMPARE(ui.lblValResult_t100->text(), QStringLiteral("???"));
    QCOMPARE(ui.lblValParam_ft->text(), QStringLiteral("???"));
    QCOMPARE(ui.lblTimeP0->text(), QStringLiteral("??????"));
    QCOMPARE(ui.lblValueP1->text(), QStringLiteral("??????"));
    // isHidden is asked instead of isVisible because the dialog is never shown: children of an
    // unshown parent are not visible even when nothing has hidden them.
    for (auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Apply, QDialogButtonBox::Close})
        QVERIFY(ui.buttonBox->button(button) && !ui.buttonBox->button(button)->isHidden());
    // Spin boxes correct what they are given. 200000 is cut to the maximum 100000, 0.004 is
    // rounded to two decimals and becomes 0.00, and 7 is cut to the maximum 6.29.
    ui.spnHough_iter_count_exit->setValue(200000);
    QCOMPARE(ui.spnHough_iter_count_exit->value(), 100000);
    ui.spnHough_phi_width_exit->setValue(0.004);
    QCOMPARE(ui.spnHough_phi_width_exit->value(), 0.0);
    ui.spnHough_phi_width_exit->setValue(7);
    QCOMPARE(ui.spnHough_phi_width_exit->value(), 6.29);
    // The combo box index is cast straight to ConsProcLineMethod, so the order of the entries must
    // match the enum. Moving an entry in the form would silently select another method.
    ui.cmbABLineMethod->setCurrentIndex(3);
    QCOMPARE(ui.cmbABLineMethod->currentText(), QString::fromUtf8("Полиномиальная аппроксимация"));
    QCOMPARE(ConsProcLineMethod(ui.cmbABLineMethod->currentIndex()), LinePolynomial);
    QCOMPARE(ui.label_12->text(), QString::fromUtf8("Δφ exit"));

    QWidget widget;
    Ui_Meth1OnlineWidget online;
    online.setupUi(&widget);
    QCOMPARE(online.btnChangeMethod->text(), QString::fromUtf8("Логарифмич. метод"));
    QCOMPARE(online.grpExtAlgParams->title(), QString::fromUtf8("Параметры алгоритмов"));
    // The parent check makes sure the button sits inside the bottom line's group box, so that it
    // moves and hides together with that group.
    QCOMPARE(online.pushButton_2->parentWidget(), online.grpBottomLine);
}

void TestConsProcWindows::method2FormsAfterSetup()
{
    QDialog dialog;
    Ui_Meth2Dialog ui;
    ui.setupUi(&dialog);
    for (QRadioButton *radio : {ui.rbtC1LinePAuto, ui.rbtC1LinePMan, ui.rbtC2LinePAuto, ui.rbtC2LinePMan})
        QVERIFY(!radio->isChecked());
    for (QComboBox *combo : {ui.cmbC1LineMethod, ui.cmbC2LineMethod, ui.cmbEpsRngBegin})
        QCOMPARE(combo->currentIndex(), 0);
    for (QLabel *label : {ui.lblValD0, ui.lblValResult_cv, ui.lblValResult_calpha, ui.lblTimeP1_C2})
        QCOMPARE(label->text(), QStringLiteral("???"));
    // Unlike the square-root form, this one has no Close button at all, so button() returns null
    // for it.
    QVERIFY(!ui.buttonBox->button(QDialogButtonBox::Close));
    for (auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Apply})
        QVERIFY(ui.buttonBox->button(button) && !ui.buttonBox->button(button)->isHidden());
    QCOMPARE(ui.label_5->text(), QString::fromUtf8("Коэф-т фильтрационной консолидации Cν (см2/мин):"));
    // The primary stretch's radios do not touch the secondary's.
    ui.rbtC2LinePAuto->setChecked(true);
    // C2's automatic choice is already set when C1 is switched from automatic to manual. Radio
    // buttons exclude each other within one parent or group, so if both stretches shared one, C2's
    // button would have been cleared here.
    ui.rbtC1LinePAuto->setChecked(true);
    ui.rbtC1LinePMan->setChecked(true);
    QVERIFY(!ui.rbtC1LinePAuto->isChecked());
    QVERIFY(ui.rbtC2LinePAuto->isChecked());
    // As in the first form, index and enum value must agree; entry 3 is the polynomial in both.
    ui.cmbC2LineMethod->setCurrentIndex(3);
    QCOMPARE(ConsProcLineMethod(ui.cmbC2LineMethod->currentIndex()), LinePolynomial);

    QWidget widget;
    Ui_Meth2OnlineWidget online;
    online.setupUi(&widget);
    QCOMPARE(online.btnChangeMethod->text(), QString::fromUtf8("Квадратичн. метод"));
    QCOMPARE(widget.objectName(), QStringLiteral("Meth2OnlineWidget"));
}

// The axis carries √t while the reader wants t, so the ticker prints the square of the coordinate:
// a tick at 2.5 is labelled 6.25, the time in minutes. The ticks themselves stay at their √t
// positions.
void TestConsProcWindows::squareTickerLabelsTheTime()
{
    TickerProbe ticker;
    const QLocale locale = QLocale::c();
    QCOMPARE(ticker.getTickLabel(2, locale, QLatin1Char('g'), 6), QStringLiteral("4"));
    QCOMPARE(ticker.getTickLabel(2.5, locale, QLatin1Char('g'), 6), QStringLiteral("6.25"));
    QCOMPARE(ticker.getTickLabel(10, locale, QLatin1Char('g'), 6), QStringLiteral("100"));
}

void TestConsProcWindows::squareAxisLabelsReadable_data()
{
    // The value is the square root of the longest time in minutes. 0.1 stands for 0.01 min or 0.6
    // s, 7.75 for about 60 min, 38 for 1444 min, about a day, and 100.4 for about 10080 min, a
    // week.
    QTest::addColumn<double>("maxRootTime");
    QTest::addColumn<int>("width");
    QTest::newRow("first seconds, narrow") << 0.1 << 300;
    QTest::newRow("first seconds, in a tab") << 0.0909 << 300;
    QTest::newRow("first seconds, wide") << 0.1 << 1100;
    QTest::newRow("a minute") << 1.0 << 300;
    QTest::newRow("an hour") << 7.75 << 360;
    QTest::newRow("a day") << 38.0 << 360;
    QTest::newRow("a week") << 100.4 << 600;
}

// The time labels of the square-root axis are distinct and none runs into
// its neighbour, whatever the range and width.
void TestConsProcWindows::squareAxisLabelsReadable()
{
    QFETCH(double, maxRootTime);
    QFETCH(int, width);
    // The plot of the square-root method as the windows set it up, at the
    // width it gets beside the results.
    QCustomPlot plot;
    ConsProcPlot::setUpAxes(&plot, QString::fromUtf8("Время в мин. (кв. кор.)"),
                            QSharedPointer<QCPAxisTicker>(new QCPAxisTickerSquare));
    plot.resize(width, 500);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // The factor 1.1 is the same headroom the square-root window leaves to the right of its data.
    // The call must also report that it accepted the range; otherwise the labels checked below
    // would belong to the default axis.
    QVERIFY(ConsProcPlot::setRangeIfProper(plot.xAxis2, 0.0, 1.1 * maxRootTime));
    plot.replot();
    QCPAxis *axis = plot.xAxis2;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    // With fewer than two ticks the loop below would compare nothing and the test would pass
    // without having checked anything.
    QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
    QCOMPARE(labels.size(), ticks.size());
    const QFontMetrics metrics(axis->tickLabelFont());
    // One space in the label font is the smallest gap allowed between neighbours, so the limit
    // follows the font instead of a fixed pixel count.
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    for (int i = 1; i < ticks.size(); ++i) {
        const QString pair = labels.at(i - 1) + QStringLiteral(" | ") + labels.at(i);
        QVERIFY2(labels.at(i) != labels.at(i - 1), qPrintable(pair));
        const double apart = axis->coordToPixel(ticks.at(i)) - axis->coordToPixel(ticks.at(i - 1));
        // Labels are centred on their ticks, so two neighbours need half of each width between
        // them. Labels 20 and 30 pixels wide need 25 pixels plus the space.
        const double needed = 0.5 * (metrics.horizontalAdvance(labels.at(i - 1)) + metrics.horizontalAdvance(labels.at(i)));
        QVERIFY2(apart >= needed + space, qPrintable(pair));
    }
}

// The plot is checked against hand-written working data, so the expected ranges and line ends can
// be worked out without running the calculation.
void TestConsProcWindows::method1AxesAndLines()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(5));
    Meth1Dialog window(&calc);
    QVERIFY(showAt(window));
    QCustomPlot *plot = window.form()->wgtPlot;
    // This is a reference to the calculator's working state, not a copy: what is written to d is
    // what the next updatePlot draws.
    InternalCalcData &d = calc.internalData();
    // Building the dialog has already calculated with the curve. The reset removes those results,
    // so no calculated line is drawn and the graph counts below start from a known state.
    d = InternalCalcData();
    d.MinEpsylon = -0.02;
    d.MaxEpsylon = 0.08;
    d.MaxTimeMinSQRT = 10;
    window.updatePlot();
    QVERIFY(plot->xAxis2->visible() && !plot->xAxis->visible());
    QVERIFY(plot->yAxis->rangeReversed());
    QCOMPARE(plot->xAxis2->range().lower, 0.0);
    QVERIFY(qFuzzyCompare(plot->xAxis2->range().upper, 11.0));
    // ε spans 0.08 - (-0.02) = 0.1 and the margin is a tenth of it, 0.01, which gives the upper
    // end 0.09. Items 0 and 1 start at 0 here; only item 2 goes below zero, to -0.02 - 0.01 =
    // -0.03. The last row goes back to item 0 to show that the axis returns.
    const struct
    {
        int item;
        double lower, upper;
    } ranges[] = {{0, 0, 0.09}, {1, 0, 0.09}, {2, -0.03, 0.09}, {0, 0, 0.09}};
    for (const auto &r : ranges) {
        window.form()->cmbEpsRngBegin->setCurrentIndex(r.item);
        // An absolute tolerance is used because qFuzzyCompare is a relative test and is of no use
        // when one side is 0.
        QVERIFY(std::abs(plot->yAxis->range().lower - r.lower) < 1e-12);
        QVERIFY(std::abs(plot->yAxis->range().upper - r.upper) < 1e-12);
    }

    d.MinEpsylon = 0;
    window.updatePlot();
    const int plain = plot->graphCount();
    // The line is y = 0.01x - 0.005, cut to the ε range 0 to 0.08. It reaches 0 at x = 0.005 /
    // 0.01 = 0.5 and 0.08 at x = 0.085 / 0.01 = 8.5, the two points expected below.
    d.Meth1ABLineCoefKa = 0.01;
    d.Meth1ABLineCoefKb = -0.005;
    d.Meth1ABLineCoefValid = true;
    window.updatePlot();
    QCOMPARE(plot->graphCount(), plain + 1);
    const auto segment = plot->graph(1)->data();
    QCOMPARE(segment->size(), 2);
    QVERIFY(std::abs(segment->at(0)->key - 0.5) < 1e-12 && std::abs(segment->at(0)->value) < 1e-12);
    QVERIFY(std::abs(segment->at(1)->key - 8.5) < 1e-12 && std::abs(segment->at(1)->value - 0.08) < 1e-12);
    QCOMPARE(plot->graph(1)->pen().color(), QColor(Qt::lightGray));

    d.Meth1ABLineCoefKa = 5e-8; // valid, but too flat to be drawn
    // At this slope the line would reach ε = 0.08 only at x = 0.085 / 5e-8 = 1.7 million. The
    // count falling back to plain also shows that a line drawn earlier is removed, not left on the
    // plot.
    window.updatePlot();
    QCOMPARE(plot->graphCount(), plain);
}

void TestConsProcWindows::method1Labels()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(6));
    // Only the values with their valid flag set may appear as numbers. t100 gets a value but keeps
    // its flag unset, so its label must stay at the question marks.
    Meth1Results published;
    published.t90 = 123.456789;
    published.t90Valid = true;
    published.Cv = 1234567;
    published.CvValid = true;
    published.t50 = 0.000123456;
    published.t50Valid = true;
    published.t100 = 42; // not valid: never shown as a number
    Meth1Dialog window(&calc); // recalculates: the published block is cleared
    // The block has to be set after the dialog is built, and the working data edited after the
    // restore, so that updatePlot finds exactly the values prepared here.
    calc.setPublishedMeth1Results(published);
    calc.restoreCommittedState();
    InternalCalcData &d = calc.internalData();
    // The time label comes from the record: point 3 has t = 1.5 * (3 + 2) = 7.5. The value label
    // comes from the stored Y, 0.0123, shown with three decimals.
    d.Meth1ABLineP0_Idx = 3;
    d.Meth1ABLineP0_Y = 0.0123;
    // Six points have the indices 0 to 5, so 6 is the first invalid one. The label must fall back
    // to question marks instead of reading past the end.
    d.Meth1ABLineP1_Idx = 6; // past the data
    window.updatePlot();
    const Ui_Meth1Dialog *ui = window.form();
    QCOMPARE(ui->lblTimeP0->text(), QStringLiteral("7.50"));
    QCOMPARE(ui->lblValueP0->text(), QStringLiteral("0.012"));
    QCOMPARE(ui->lblTimeP1->text(), QStringLiteral("???"));
    // Results are printed with six significant digits, not with fixed decimals: large values
    // switch to an exponent, and small ones such as 0.000123456 keep all their digits.
    QCOMPARE(ui->lblValResult_t90->text(), QStringLiteral("123.457"));
    QCOMPARE(ui->lblValResult_cv->text(), QStringLiteral("1.23457e+06"));
    QCOMPARE(ui->lblValResult_t50->text(), QStringLiteral("0.000123456"));
    QCOMPARE(ui->lblValResult_t100->text(), QStringLiteral("???"));
    QCOMPARE(ui->lblValParam_T90->text(), QStringLiteral("0.848"));
    QCOMPARE(window.windowTitle(),
             QString::fromUtf8("Обработка кривой консолидации методом \"корень квадратный из времени\""));
}

void TestConsProcWindows::method2AxesD0AndLines()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(5));
    Meth2Dialog window(&calc);
    QVERIFY(showAt(window));
    QCustomPlot *plot = window.form()->wgtPlot;
    QCOMPARE(plot->xAxis2->scaleType(), QCPAxis::stLogarithmic);
    InternalCalcData &d = calc.internalData();
    d = InternalCalcData();
    d.MinEpsylon = 0.002;
    d.MaxEpsylon = 0.012;
    // The limits of the logarithmic axis are stored as powers of ten: -1 means 0.1 min. Unlike the
    // square-root axis, this one gets no headroom and ends at 150.1 itself.
    d.MinTimeMinLog = -1;
    d.MaxTimeMinLog = std::log10(150.1);
    d.MaxTimeMin = 150.1;
    d.Meth2D0 = 0.005;
    d.Meth2D0Valid = true;
    // Several updates in a row would pile up text items and level lines if old ones were not
    // removed first; the later count of exactly one text item depends on this loop.
    for (int i = 0; i < 5; ++i)
        window.updatePlot();
    // ε spans 0.01 and the margin is 0.001, so the upper end is 0.013. With a positive minimum,
    // items 1 and 2 both start at 0.002 - 0.001 = 0.001, while item 0 still starts at zero.
    const struct
    {
        int item;
        double lower;
    } ranges[] = {{0, 0}, {1, 0.001}, {2, 0.001}};
    for (const auto &r : ranges) {
        window.form()->cmbEpsRngBegin->setCurrentIndex(r.item);
        QVERIFY(std::abs(plot->yAxis->range().lower - r.lower) < 1e-12);
        QVERIFY(std::abs(plot->yAxis->range().upper - 0.013) < 1e-12);
    }
    QVERIFY(std::abs(plot->xAxis2->range().lower - 0.1) < 1e-12);
    QVERIFY(std::abs(plot->xAxis2->range().upper - 150.1) < 1e-9);
    // Graph 1 is the horizontal d0 level, running from key 0 to key 10. Zero has no place on a
    // logarithmic axis, so the line enters from beyond the left edge; its text stands just right
    // of the end, at 11.
    const auto level = plot->graph(1)->data();
    QCOMPARE(level->at(0)->key, 0.0);
    QVERIFY(std::abs(level->at(1)->key - 10) < 1e-9);
    QCOMPARE(textItems(plot), 1);
    QCPItemText *text = nullptr;
    for (int i = 0; i < plot->itemCount(); ++i)
        text = text ? text : qobject_cast<QCPItemText *>(plot->item(i));
    QVERIFY(std::abs(text->position->key() - 11) < 1e-9);
    QCOMPARE(text->text(), QStringLiteral("d0 = 0.005"));
    QCOMPARE(window.form()->lblValD0->text(), QStringLiteral("0.005"));

    // The flatness limit is exclusive: a slope of exactly 1e-7 is still not drawn, 2e-7 is.
    // Validity alone is therefore not enough for a line to appear.
    const int plain = plot->graphCount();
    d.Meth2C1LineCoefKb = 0.005;
    d.Meth2C1LineCoefValid = true;
    d.Meth2C1LineCoefKa = 1e-7;
    window.updatePlot();
    QCOMPARE(plot->graphCount(), plain);
    d.Meth2C1LineCoefKa = 2e-7;
    window.updatePlot();
    QCOMPARE(plot->graphCount(), plain + 1);
    QCOMPARE(plot->graph(2)->pen().style(), Qt::DashDotLine);
    // Without the valid flag the stored 0.005 must not be used any more: both the text on the plot
    // and the label have to go.
    d.Meth2D0Valid = false;
    window.updatePlot();
    QCOMPARE(textItems(plot), 0);
    QCOMPARE(window.form()->lblValD0->text(), QStringLiteral("???"));
}

// An empty record has the ranges ±1e10: the axes keep what they showed
// instead of reading 1e20.
void TestConsProcWindows::emptyRecordLeavesTheAxes()
{
    // No data is ever given to this calculator, so both windows have to cope with a record that
    // has no points, during construction, showing and updating.
    ConsProcCalc calc;
    Meth1Dialog first(&calc);
    Meth2Dialog second(&calc);
    QCustomPlot *plots[] = {first.form()->wgtPlot, second.form()->wgtPlot};
    // The ranges are copied after construction but before showing, so a change made by either the
    // show or the update would be noticed.
    const QCPRange before[] = {plots[0]->xAxis2->range(), plots[0]->yAxis->range(), plots[1]->xAxis2->range(),
                               plots[1]->yAxis->range()};
    QVERIFY(showAt(first));
    QVERIFY(showAt(second));
    first.updatePlot();
    second.updatePlot();
    // The maximum still has its huge negative start value because no point has raised it. This
    // proves that the windows really were offered an unusable range and did not just receive a
    // harmless one.
    QCOMPARE(calc.maxEpsylon(), -1e10);
    QCOMPARE(plots[0]->xAxis2->range(), before[0]);
    QCOMPARE(plots[0]->yAxis->range(), before[1]);
    QCOMPARE(plots[1]->xAxis2->range(), before[2]);
    QCOMPARE(plots[1]->yAxis->range(), before[3]);
    QCOMPARE(first.form()->lblValResult_t100->text(), QStringLiteral("???"));
}

void TestConsProcWindows::method1PickTable_data()
{
    // Each character of the string is one press: 0 for the P0 button, 1 for the P1 button. Mode 0
    // means no pick is active, 1 that P0 is being picked, 2 that P1 is.
    QTest::addColumn<QString>("presses");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("p0");
    QTest::addColumn<QString>("p1");
    const QString set = QString::fromUtf8("Задать"), end = QString::fromUtf8("Завершить");
    // Pressing the active button again ends the pick; pressing the other moves the pick over at
    // once. The active button offers to finish, the other to set, so at most one of them can show
    // the finishing text.
    QTest::newRow("P0") << "0" << 1 << end << set;
    QTest::newRow("P0 twice") << "00" << 0 << set << set;
    QTest::newRow("P1") << "1" << 2 << set << end;
    QTest::newRow("P0 then P1") << "01" << 2 << set << end;
    QTest::newRow("P1 then P0") << "10" << 1 << end << set;
    QTest::newRow("P1 twice") << "11" << 0 << set << set;
}

void TestConsProcWindows::method1PickTable()
{
    QFETCH(QString, presses);
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    Meth1Dialog window(&calc);
    QVERIFY(showAt(window));
    const Ui_Meth1Dialog *ui = window.form();
    QVERIFY(ui->btnSetP0->isHidden());
    // click() is used instead of setChecked() because it also emits clicked, as a user's press
    // does, so handlers tied to either signal run.
    ui->rbtABLinePMan->click();
    QVERIFY(!ui->btnSetP0->isHidden());
    for (QChar press : presses)
        (press == QLatin1Char('0') ? ui->btnSetP0 : ui->btnSetP1)->click();
    QTEST(window.currentPickMode(), "mode");
    QTEST(ui->btnSetP0->text(), "p0");
    QTEST(ui->btnSetP1->text(), "p1");
    // The colour must follow the mode in the same way as the text: green while this button's bound
    // is being picked, grey otherwise.
    QCOMPARE(ui->btnSetP0->styleSheet(), window.currentPickMode() == 1 ? QStringLiteral("background-color:lightgreen")
                                                                        : QStringLiteral("background-color:lightgray"));
    // A change of the limit type ends the pick and hides the buttons.
    ui->rbtABLinePAuto->click();
    QCOMPARE(window.currentPickMode(), 0);
    QVERIFY(ui->btnSetP0->isHidden());
}

void TestConsProcWindows::method1ClickRightOfTheCurveTakesTheLastPoint()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    Meth1OnlineWidget widget(&calc);
    QVERIFY(showAt(widget));
    const Ui_Meth1OnlineWidget *ui = widget.form();
    ui->rbtABLinePMan->click();
    ui->btnSetP1->click();
    QCOMPARE(widget.currentPickMode(), 2);
    const double maxSqrt = calc.maxTimeMinSqrt();
    // 1.05 times the largest √t lies past the last point but inside the axis, which reaches 1.1
    // times. For curve(30) that is about 7.16 with the data ending at √46.5 ≈ 6.82. The height is
    // the middle of the ε range, so a search by ε alone would find a point well before the end.
    clickPlot(ui->wgtPlot, 1.05 * maxSqrt, 0.5 * (calc.minEpsylon() + calc.maxEpsylon()));
    double x = 0, y = 0;
    QCOMPARE(calc.meth1ABLineP1(x, y), calc.size() - 1);
    // Exact equality is intended: the stored bound is the ε of the recorded point, not that of the
    // clicked pixel.
    QCOMPARE(y, calc.epsylon().last());
    QCOMPARE(ui->lblValueP1->text(), QString::number(calc.epsylon().last(), 'f', 3));
    QCOMPARE(widget.currentPickMode(), 2); // further clicks move the same bound

    // P0 near the start: the record snaps it to a data point by its ε.
    ui->btnSetP0->click();
    clickPlot(ui->wgtPlot, calc.timeMinSqrt().at(2), calc.epsylon().at(2));
    // Only a valid index is demanded, not index 2, because the click is rounded to whole pixels
    // and may be nearer to a neighbouring point.
    QVERIFY(calc.meth1ABLineP0(x, y) >= 0);
    QVERIFY(ui->lblTimeP0->text() != QStringLiteral("???"));
}

void TestConsProcWindows::clickWithoutPickChangesNothing()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    Meth1Dialog first(&calc);
    QVERIFY(showAt(first));
    // Both windows are put into manual mode, so the clicks below are ignored only because no pick
    // button is active, not because the limits are automatic.
    first.form()->rbtABLinePMan->click();
    Meth2Dialog second(&calc);
    QVERIFY(showAt(second));
    second.form()->rbtC1LinePMan->click();
    // The copy is taken after both dialogs are built and switched, since these steps may
    // themselves change the bounds; only the effect of the clicks is compared.
    const InternalCalcData before = calc.internalData();
    {
        // The counter lives only in this block, so messages from building the windows are not
        // counted and the normal handler is back for the comparisons that follow.
        LogCounter log;
        clickPlot(first.form()->wgtPlot, calc.timeMinSqrt().at(10), calc.epsylon().at(10));
        // The logarithmic plot has plain minutes on its axis, so the click takes timeMin, where
        // the square-root plot takes timeMinSqrt.
        clickPlot(second.form()->wgtPlot, calc.timeMin().at(10), calc.epsylon().at(10));
        QCOMPARE(LogCounter::count(), 0);
    }
    QCOMPARE(calc.internalData().Meth1ABLineP0_Idx, before.Meth1ABLineP0_Idx);
    QCOMPARE(calc.internalData().Meth1ABLineP1_Idx, before.Meth1ABLineP1_Idx);
    QCOMPARE(calc.internalData().Meth2C1LineP0_Idx, before.Meth2C1LineP0_Idx);
    QCOMPARE(calc.internalData().Meth2C1LineP1_Idx, before.Meth2C1LineP1_Idx);
}

void TestConsProcWindows::method2PickButtons()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    Meth2OnlineWidget widget(&calc);
    QVERIFY(showAt(widget));
    const Ui_Meth2OnlineWidget *ui = widget.form();
    QVERIFY(ui->btnSetP0_C1->isHidden());
    ui->rbtC1LinePMan->click();
    ui->rbtC2LinePMan->click();
    // The choice of the limit type reaches the working state at once, without any button press to
    // confirm it.
    QCOMPARE(calc.c1LimitValtype(), int(LimitUserPoints));
    ui->btnSetP0_C1->click();
    QCOMPARE(widget.currentPickModeC1(), 1);
    QCOMPARE(ui->btnSetP0_C1->text(), QString::fromUtf8("Завершить"));
    QCOMPARE(ui->btnSetP0_C1->styleSheet(), QStringLiteral("background-color:lightgreen"));
    // The two stretches share one pick: starting with C2's end must end the one for C1's start and
    // give that button its idle text and colour back. Otherwise one click would move two bounds.
    ui->btnSetP1_C2->click();
    QCOMPARE(widget.currentPickModeC1(), 0);
    QCOMPARE(widget.currentPickModeC2(), 2);
    QCOMPARE(ui->btnSetP0_C1->text(), QString::fromUtf8("Задать"));
    QCOMPARE(ui->btnSetP0_C1->styleSheet(), QStringLiteral("background-color:lightgray"));
    QCOMPARE(ui->btnSetP1_C2->text(), QString::fromUtf8("Завершить"));

    // A pick of C2's end at the last point, then automatic bounds end the pick.
    clickPlot(ui->wgtPlot, calc.timeMin().last() * 1.01, calc.epsylon().last());
    double t = 0, eps = 0;
    // The click was made at 46.5 * 1.01 ≈ 46.97 min, a little past the last point, and must still
    // give the last index.
    QCOMPARE(calc.meth2C2LineP1(t, eps), calc.size() - 1);
    QCOMPARE(ui->lblTimeP1_C2->text(), ConsProcPlot::number(calc.timeMin().last()));
    // Going back to automatic bounds has to end the pick as well as hide the buttons; a pick left
    // active could not be ended by the user any more.
    ui->rbtC2LinePAuto->click();
    QCOMPARE(widget.currentPickModeC2(), 0);
    QVERIFY(ui->btnSetP1_C2->isHidden());
    QCOMPARE(calc.c2LimitValtype(), int(LimitAuto));
}

// In online mode a pick commits at once: the method widget announces it, the
// common widget relays it once and the instance passes it on as
// t100Recalculated.
void TestConsProcWindows::onlineClickCommitsAndIsRelayedOnce()
{
    ConsProcPluginInstance instance;
    // The widget is created without a parent, so the test owns it. The holder is declared after
    // the instance and is therefore destroyed first, while the calculator the widget works on
    // still exists.
    std::unique_ptr<QWidget> holder(instance.createCommonWidget(nullptr));
    auto *common = qobject_cast<CommonOnlineWidget *>(holder.get());
    QVERIFY(common);
    for (const ConsProcRecord &point : curve(30))
        instance.addPointAndRecalcMethod1(point);
    QVERIFY(showAt(*common));
    Meth1OnlineWidget *method1 = common->method1Widget();
    method1->form()->rbtABLinePMan->click();
    method1->form()->btnSetP1->click();
    // The spies are attached after the mode and the button have been set, so they count only what
    // the plot click causes. One signal at each of the three stages shows that no connection is
    // doubled along the way.
    QSignalSpy own(method1, SIGNAL(SignalT100Recalculated()));
    QSignalSpy relayed(common, SIGNAL(SignalT100Recalculated()));
    QSignalSpy passed(&instance, SIGNAL(t100Recalculated(bool)));
    clickPlot(method1->form()->wgtPlot, instance.calc().timeMinSqrt().at(20), instance.calc().epsylon().at(20));
    QCOMPARE(own.count(), 1);
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(passed.count(), 1);
    QVERIFY(instance.calc().publishedMeth1Results().published);
    QCOMPARE(instance.calc().committedUserChoice().ABLimitValtype, int(LimitUserPoints));
    double x = 0, y = 0;
    const int p1 = instance.calc().meth1ABLineP1(x, y);
    QVERIFY(p1 >= 0);
    // The committed index is compared with the working one, which shows that the pick itself was
    // committed and not just the choice of manual limits.
    QCOMPARE(instance.calc().committedInternalData().Meth1ABLineP1_Idx, p1);
}

// In dialog mode picks stay in the working state and announce nothing; Ok
// and Apply commit with a picture at twice the plot's size and announce once.
void TestConsProcWindows::dialogModeCommitsOnOkAndApplyOnly()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    Meth1Dialog dialog(&calc);
    QVERIFY(showAt(dialog));
    QSignalSpy announced(&dialog, SIGNAL(SignalT100Recalculated()));
    const Ui_Meth1Dialog *ui = dialog.form();
    // The form has a Close button, but in dialog mode it is hidden: the dialog is left with Ok or
    // Cancel.
    QVERIFY(ui->buttonBox->button(QDialogButtonBox::Close)->isHidden());
    ui->rbtABLinePMan->click();
    ui->btnSetP1->click();
    clickPlot(ui->wgtPlot, calc.timeMinSqrt().at(20), calc.epsylon().at(20));
    // Changing the line method is a pending change too, just like the picked bound; the checks
    // below cover both before Apply is pressed.
    ui->cmbABLineMethod->setCurrentIndex(LineLeastSquares);
    QCOMPARE(announced.count(), 0);
    QVERIFY(!calc.publishedMeth1Results().published);
    QCOMPARE(calc.committedUserChoice().ABLimitValtype, int(LimitAuto));

    // Apply commits and leaves the dialog open, while Ok commits again and then closes it. That is
    // why the count goes from 1 to 2 although nothing changed in between.
    ui->buttonBox->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(announced.count(), 1);
    QVERIFY(calc.publishedMeth1Results().published);
    QCOMPARE(calc.committedUserChoice().ABLimitValtype, int(LimitUserPoints));
    QCOMPARE(calc.committedUserChoice().ABMethod, int(LineLeastSquares));
    QVERIFY(calc.meth1Picture());
    QCOMPARE(calc.meth1Picture()->size(), ui->wgtPlot->viewport().size() * 2);
    QVERIFY(dialog.isVisible());
    ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(announced.count(), 2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestConsProcWindows::cancelCommitsNothing()
{
    ConsProcCalc calc;
    calc.setExperimentData(curve(30));
    // The initial choice is committed first, so there is a defined state with automatic limits to
    // return to after Cancel.
    calc.commitUserChoice();
    {
        Meth1Dialog dialog(&calc);
        QVERIFY(showAt(dialog));
        dialog.form()->rbtABLinePFirstLast->click();
        // The working state does change while the dialog is open; Cancel is what keeps the change
        // from being committed.
        QCOMPARE(calc.abLimitValtype(), int(LimitWholeCurve));
        dialog.form()->buttonBox->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(calc.committedUserChoice().ABLimitValtype, int(LimitAuto));
    QVERIFY(!calc.meth1Picture());
    // A new dialog on the same calculator must start from the committed choice. If it took over
    // the working state, the cancelled whole-curve limits would reappear here.
    Meth1Dialog next(&calc);
    QVERIFY(next.form()->rbtABLinePAuto->isChecked());
    QCOMPARE(calc.abLimitValtype(), int(LimitAuto));

    // The same for the logarithmic dialog.
    {
        // This dialog is never shown: click() on a button needs it to be enabled, not visible.
        Meth2Dialog dialog(&calc);
        dialog.form()->rbtC1LinePMan->click();
        dialog.form()->buttonBox->button(QDialogButtonBox::Cancel)->click();
    }
    QCOMPARE(calc.committedUserChoice().C1LimitValtype, int(LimitAuto));
    Meth2Dialog again(&calc);
    QVERIFY(again.form()->rbtC1LinePAuto->isChecked());
}

void TestConsProcWindows::execMethod1Dialog()
{
    ConsProcPluginInstance instance;
    for (const ConsProcRecord &point : curve(30))
        instance.addPointAndRecalcMethod1(point);
    // The results are already published before any dialog opens, so the empty output after Cancel
    // below cannot come from missing results.
    QVERIFY(instance.method1Results().published);
    QSignalSpy passed(&instance, SIGNAL(t100Recalculated(bool)));
    QDialogButtonBox::StandardButton answer = QDialogButtonBox::Cancel;
    // The second callback stands in for the modal run: it receives the dialog, presses a button
    // and returns the result, so nothing waits for a user. It holds answer by reference, so the
    // same responder plays Cancel first and Ok later.
    Dialogs::ScopedResponder responder({}, [&answer](QDialog *dialog) {
        auto *method1 = qobject_cast<Meth1Dialog *>(dialog);
        method1->form()->buttonBox->button(answer)->click();
        return dialog->result();
    });
    Meth1Results out;
    // The flag is set beforehand to show that a cancelled dialog clears the caller's block instead
    // of leaving old contents in it.
    out.published = true;
    instance.execMethod1Dialog(&out);
    QVERIFY(!out.published);
    QVERIFY(!out.t100Valid && !out.t90Valid && !out.t50Valid && !out.CvValid);
    QCOMPARE(passed.count(), 0);

    answer = QDialogButtonBox::Ok;
    instance.execMethod1Dialog(&out);
    QVERIFY(out.published);
    QVERIFY(instance.calc().meth1Picture() && !instance.calc().meth1Picture()->isNull());
    QCOMPARE(passed.count(), 1);
}

void TestConsProcWindows::modelessMethod1WindowClosesAndIsReused()
{
    ConsProcPluginInstance instance;
    QSignalSpy closed(&instance, SIGNAL(onlineWindowClosed()));
    // The window is created on the first show only. Before that there is no window, and a refresh
    // reports false instead of creating one.
    QVERIFY(!instance.method1Window());
    QVERIFY(!instance.refreshMethod1Window());
    instance.showMethod1Window(nullptr);
    // Shown without a parent, the window is owned by the test. It is declared after the instance
    // and so destroyed before it.
    std::unique_ptr<QWidget> window(instance.method1Window());
    QVERIFY(window && window->isVisible());
    QCOMPARE(instance.calc().abMethod(), int(LineRecognition));
    QVERIFY(instance.refreshMethod1Window());
    window->close();
    QCOMPARE(closed.count(), 1);
    // A closed window still exists but counts as not open, so the refresh reports false again.
    QVERIFY(!instance.refreshMethod1Window());
    instance.showMethod1Window(nullptr);
    // The second show has to bring back the same object, since the test still owns it and a second
    // window would leave the first one orphaned.
    QCOMPARE(instance.method1Window(), window.get());
    // Showing again while the window is open must not add a second connection. One more close then
    // raises the count from 1 to 2, not to 3.
    instance.showMethod1Window(nullptr); // connected again on every show
    window->close();
    QCOMPARE(closed.count(), 2);
}

void TestConsProcWindows::commonWidgetSwitchesAndToggles()
{
    ConsProcPluginInstance instance;
    std::unique_ptr<QWidget> holder(instance.createCommonWidget(nullptr));
    auto *common = qobject_cast<CommonOnlineWidget *>(holder.get());
    QVERIFY(showAt(*common));
    // The children are looked up by object name, so renaming them in the form makes these pointers
    // null and breaks the test at run time, not at compile time.
    auto *heading = common->findChild<QLabel *>(QStringLiteral("lblMain"));
    auto *toMethod1 = common->findChild<QPushButton *>(QStringLiteral("btnChangeMethod1"));
    auto *toMethod2 = common->findChild<QPushButton *>(QStringLiteral("btnChangeMethod2"));
    auto *details = common->findChild<QToolButton *>(QStringLiteral("btnDetailsToggle"));
    QCOMPARE(heading->text(), QString::fromUtf8("Обработка данных консолидации методом \"квадратного корня из времени\""));
    QVERIFY(common->method1Widget()->isVisible() && !common->method2Widget()->isVisible());
    // Only the button leading to the other method is offered, so the two are shown in turn and
    // swap places with each switch.
    QVERIFY(toMethod1->isHidden() && !toMethod2->isHidden());
    QSignalSpy second(common, SIGNAL(SignalMethod2Selected()));
    QSignalSpy first(common, SIGNAL(SignalMethod1Selected()));
    toMethod2->click();
    QCOMPARE(second.count(), 1);
    QCOMPARE(heading->text(), QString::fromUtf8("Обработка данных консолидации логарифмическим методом"));
    QVERIFY(!common->method1Widget()->isVisible() && common->method2Widget()->isVisible());
    QVERIFY(!toMethod1->isHidden() && toMethod2->isHidden());
    toMethod1->click();
    QCOMPARE(first.count(), 1);
    QVERIFY(common->method1Widget()->isVisible());

    details->click();
    // The toggle acts on both method widgets, including the one not on display, so the details
    // stay as chosen when the method is switched.
    QVERIFY(!common->method1Widget()->detailsVisible() && !common->method2Widget()->detailsVisible());
    details->click();
    QVERIFY(common->method1Widget()->detailsVisible() && common->method2Widget()->detailsVisible());
    // Nothing in this test selects a line method, so the polynomial for the secondary stretch is
    // what the instance and its widget start with and have committed.
    QCOMPARE(instance.calc().committedUserChoice().C2Method, int(LinePolynomial));
}

void TestConsProcWindows::dataDialogStates_data()
{
    QTest::addColumn<int>("mode"); // 0 data dialog, 1 save, 2 read
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("group");
    // The columns save, read and allExist tell whether a control is offered; allChecked and
    // boxesEnabled describe the selection. In the plain data mode no choice is made and the boxes
    // are free; the save and read modes preselect all data, which locks the boxes.
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("allExist");
    QTest::addColumn<bool>("allChecked");
    QTest::addColumn<bool>("boxesEnabled");
    QTest::newRow("data") << 0 << QString::fromUtf8("Считывание / Сохранение данных обработки")
                          << QString::fromUtf8("Выбор данных для считывания / сохранению") << true << true << true
                          << false << true;
    QTest::newRow("save") << 1 << QString::fromUtf8("Сохранение данных обработки")
                          << QString::fromUtf8("Выбор данных для сохранения") << true << false << false << true
                          << false;
    QTest::newRow("read") << 2 << QString::fromUtf8("Считывание данных обработки")
                          << QString::fromUtf8("Выбор данных для считывания") << false << true << true << true
                          << false;
}

void TestConsProcWindows::dataDialogStates()
{
    QFETCH(int, mode);
    ConsProcCalc calc;
    ReadSaveDataDialog dialog(&calc);
    // Mode 0 calls no setter, so it checks the state the constructor alone leaves behind.
    if (mode == 1)
        dialog.setSaveMode();
    else if (mode == 2)
        dialog.setReadMode();
    const Ui_ReadSaveDataDialog *ui = dialog.form();
    QTEST(ui->lblMainTitle->text(), "title");
    QTEST(ui->grpParams->title(), "group");
    QTEST(!ui->btnSaveData->isHidden(), "save");
    QTEST(!ui->btnReadData->isHidden(), "read");
    QTEST(!ui->rbtAllExistData->isHidden(), "allExist");
    QTEST(ui->rbtAllData->isChecked(), "allChecked");
    QVERIFY(!ui->rbtSelectedData->isChecked() && !ui->rbtAllExistData->isChecked());
    for (QCheckBox *box : {ui->chkUseCalcParams, ui->chkUseUserChoice, ui->chkUseCalcResults, ui->chkUseExperimentData,
                           ui->chkUseInternalCalcData}) {
        // The boxes are ticked in all three modes; only whether they can be changed differs.
        QVERIFY(box->isChecked());
        QTEST(box->isEnabled(), "boxesEnabled");
    }
    // The size is the same in each mode, although different buttons are hidden and the dialog is
    // never shown.
    QCOMPARE(dialog.size(), QSize(394, 302));
}

void TestConsProcWindows::selectedDataEnablesTheBoxes()
{
    ConsProcCalc calc;
    ReadSaveDataDialog dialog(&calc);
    dialog.setSaveMode();
    const Ui_ReadSaveDataDialog *ui = dialog.form();
    // The box is still disabled here, but code may change it. The tick must then survive both
    // enabling and disabling: switching to all data locks the boxes without ticking them again.
    ui->chkUseUserChoice->setChecked(false);
    ui->rbtSelectedData->click();
    QVERIFY(ui->chkUseCalcParams->isEnabled() && ui->chkUseUserChoice->isEnabled());
    QVERIFY(!ui->chkUseUserChoice->isChecked());
    ui->rbtAllData->click();
    QVERIFY(!ui->chkUseCalcParams->isEnabled());
    QVERIFY(!ui->chkUseUserChoice->isChecked());
}

void TestConsProcWindows::cancelledChooserEmptiesTheFieldAndSaveFails()
{
    ConsProcCalc calc;
    ReadSaveDataDialog dialog(&calc);
    dialog.setSaveMode();
    QList<Dialogs::Request> asked;
    // The responder records each request and answers in place of the real file chooser or message
    // box. Only the save chooser is cancelled; the warning that follows is confirmed.
    Dialogs::ScopedResponder responder([&asked](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        return request.kind == Dialogs::Kind::SaveFile ? Dialogs::Cancel : Dialogs::Ok;
    });
    const Ui_ReadSaveDataDialog *ui = dialog.form();
    // An old name is put in first, so the empty field afterwards shows that cancelling removes it
    // and does not simply leave the field alone.
    ui->edtDataFileName->setText(QStringLiteral("old.xml"));
    ui->btnDataFileNameSelect->click();
    QCOMPARE(ui->edtDataFileName->text(), QString());
    // With the name gone the save fails and reports it, so the list holds exactly two requests in
    // this order: the chooser, then the warning.
    ui->btnSaveData->click();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(asked[0].title, QString::fromUtf8("Выбрать файл для сохранения данных обработки"));
    QCOMPARE(asked[0].filter, QStringLiteral("Xml (*.xml);;All files (*.*)"));
    QCOMPARE(asked[1].kind, Dialogs::Kind::Warning);
    QCOMPARE(asked[1].title, QString::fromUtf8("Ошибка!"));
    QCOMPARE(asked[1].text, QString::fromUtf8("Не удалось сохранить данные в файл\n"));

    // Read mode asks for a file to open; a chosen one fills the field.
    dialog.setReadMode();
    // This responder takes over while the first is still in scope, and both go in reverse order at
    // the end. It answers by writing the name through the request's input pointer; the file need
    // not exist, since the name only goes into the field.
    Dialogs::ScopedResponder chooser([&asked](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        *request.input = QStringLiteral("/data/consproc.xml");
        return Dialogs::Ok;
    });
    ui->btnDataFileNameSelect->click();
    QCOMPARE(asked.last().kind, Dialogs::Kind::OpenFile);
    QCOMPARE(ui->edtDataFileName->text(), QStringLiteral("/data/consproc.xml"));
}

void TestConsProcWindows::saveToFileWithoutNameWarns()
{
    ConsProcPluginInstance instance;
    QList<Dialogs::Request> asked;
    Dialogs::ScopedResponder responder([&asked](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        return Dialogs::Ok;
    });
    // An empty name must end in one warning, shown by the instance itself without any dialog of
    // its own being open.
    instance.saveToFile(QString());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].text, QString::fromUtf8("Не удалось сохранить данные в файл\n"));
    // A good save is silent.
    instance.addPoint({1, 0.001, 1.0});
    instance.saveToFile(QStringLiteral("saved.xml"));
    QCOMPARE(asked.size(), 1);
    instance.loadFromFile(QStringLiteral("saved.xml"));
    QCOMPARE(asked.size(), 1);
}

// The macro supplies main with an application object, which widgets need before they can be
// created, and runs the slots. The moc file is included below because a class with Q_OBJECT is
// defined in this source file, and it must come after that class.
QTEST_MAIN(TestConsProcWindows)
#include "tst_consprocwindows.moc"
