/*
 * Keeps the plot, labels and controls for the C1 and C2 lines of one record in step with that
 * record. Slots of the window call the workers here; a worker stores the choice, has the window
 * recalculate through recalculateChoice() and refreshes through self()->updatePlot(). The refresh
 * fills the labels at once, lets the window set its controls in setControlsFromRecord() and only
 * requests the drawing, which drawPlot() does later from the record. The two lines share their
 * code through pickButton() and limitTypeChanged(), which get the pick mode of the line as a
 * reference. construct() has to come before all of it.
 */
#pragma once

// What the two windows of the logarithmic method share: the dialog
// (Meth2Dialog) and the embeddable widget (Meth2OnlineWidget) show the same
// record with the same controls. The window computes nothing: a choice goes
// into the record, the record recalculates Method 2, the window redraws.
//
// The plot: time in minutes on the logarithmic top axis, ε on the left axis
// growing downwards; the curve is graph 0.

#include "ConsProcCalc.h"
#include "ConsProcPlot.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <qcustomplot.h>

// Window has to supply recalculateChoice(), setControlsFromRecord() and the slots named in
// connectControls(). Where these are private, it has to name this template as a friend.
template <class Window, class Form>
class Meth2Window
{
public:
    void updatePlot();
    void setOnlineMode();
    void setDialogMode();
    bool isOnlineMode() const { return onlineMode; }
    int currentPickModeC1() const { return pickModeC1; }
    int currentPickModeC2() const { return pickModeC2; }
    Form *form() const { return ui; }

protected:
    // The form is allocated without widgets; they appear with setupUi() in construct().
    explicit Meth2Window(ConsProcCalc *record)
        : ui(new Form)
        , calc(record)
    {
    }
    // Frees the form's struct only. Its widgets are children of the window, and the record is left
    // alone.
    ~Meth2Window() { delete ui; }

    void construct(bool dialog);
    void connectControls();
    void disconnectControls();
    void updatePickButtons();
    // The window's recalculation after a choice: the widget's recalculate,
    // the dialog's plain Method 2.
    void recalcAfterChoice() { self()->recalculateChoice(); }

    void mouseClick(QMouseEvent *ev);
    void pickButton(int &mode, int value);
    void c1LimitTypeChanged();
    void c2LimitTypeChanged();
    void c1MethodChanged();
    void c2MethodChanged();
    void epsRangeChanged();

    Form *ui;
    // Used but not owned: it has to stay alive as long as the window works with it.
    ConsProcCalc *calc;
    QCPItemTracer *tracer = nullptr;
    int pickModeAB = 0;
    // 0: no pick; 1: a click on the plot moves P0 of the C1 line; 2: it moves P1. pickModeC2 does
    // the same for the C2 line, and pickButton() lets at most one mode be other than 0.
    int pickModeC1 = 0;
    int pickModeC2 = 0;
    // -1 until the first drawing, by which mouseClick() knows that there is no curve to pick from
    // yet.
    int curveGraphIndex = -1;
    int epsRangeMode = 0;
    bool onlineMode = false;
    DeferredPlot *deferred = nullptr;
    // The plot owns the label. The QPointer turns null by itself if the plot deletes the label, so
    // drawPlot() does not remove it a second time.
    QPointer<QCPItemText> d0Text;

private:
    Window *self() { return static_cast<Window *>(this); }
    void drawPlot();
    void addGraph(const QVector<double> &keys, const QVector<double> &values, const QPen &pen);
    void addMarkers(double t, double eps, const QPen &pen);
    void addLine(double ka, double kb, double minEps, double maxEps, double minLog, double maxLog, const QPen &pen);
    void showPoint(int index, double eps, QLabel *time, QLabel *value);
    // The setter is a pointer to a member function of the record, which lets one body serve both
    // lines.
    void limitTypeChanged(int &mode, QRadioButton *automatic, QRadioButton *manual, QPushButton *p0, QPushButton *p1,
                          void (ConsProcCalc::*setter)(int));
};

// Call it from the body of the window's constructor: setupUi() needs the finished QWidget part,
// and the slots and self() need the window. Restoring the record first drops choices that were not
// committed.
template <class Window, class Form>
void Meth2Window<Window, Form>::construct(bool dialog)
{
    calc->restoreCommittedState();
    calc->recalcMethod2();
    ui->setupUi(self());
    // Every value as number() writes it, the times of the points in minutes.
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblTime"), QStringLiteral("00000.0"));
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblVal"), ConsProcPlot::widestNumber());
    if (dialog)
        setDialogMode();
    else
        setOnlineMode();
    self()->setWindowTitle(QString::fromUtf8("Обработка кривой консолидации логарифмическим методом"));
    QCustomPlot *plot = ui->wgtPlot;
    ConsProcPlot::setUpAxes(plot, QString::fromUtf8("Время в мин. (логарифмич.)"),
                            QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
    // The ticker only places the ticks; this makes the axis itself logarithmic. Graphs therefore
    // take plain minutes as keys, not their logarithms.
    plot->xAxis2->setScaleType(QCPAxis::stLogarithmic);
    // Created before the controls are connected, because the first slot already asks it for a
    // drawing.
    deferred = new DeferredPlot(plot, [this] { drawPlot(); });
    plot->replot(QCustomPlot::rpQueuedReplot);
    // No slot is connected yet, so setting the two methods starts no recalculation.
    ui->cmbC1LineMethod->setCurrentIndex(calc->c1Method());
    ui->cmbC2LineMethod->setCurrentIndex(calc->c2Method());
    tracer = ConsProcPlot::addPickTracer(plot);
    pickModeAB = pickModeC1 = pickModeC2 = 0;
    curveGraphIndex = -1;
    epsRangeMode = 0;
    ui->cmbEpsRngBegin->setCurrentIndex(0);
    connectControls();
    // The form selects no radio button, so each line's bounds slot runs here.
    (calc->c1LimitValtype() == LimitAuto ? ui->rbtC1LinePAuto : ui->rbtC1LinePMan)->setChecked(true);
    (calc->c2LimitValtype() == LimitAuto ? ui->rbtC2LinePAuto : ui->rbtC2LinePMan)->setChecked(true);
}

// Replaces the whole set of standard buttons, so pointers to the former ones become invalid. The
// connection made in connectControls() is to the box and survives the change.
template <class Window, class Form>
void Meth2Window<Window, Form>::setOnlineMode()
{
    onlineMode = true;
    QDialogButtonBox *box = ui->buttonBox;
    box->setStandardButtons(QDialogButtonBox::Close);
}

template <class Window, class Form>
void Meth2Window<Window, Form>::setDialogMode()
{
    onlineMode = false;
    QDialogButtonBox *box = ui->buttonBox;
    box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
}

// Has to mirror disconnectControls() line by line. updatePlot() runs both at each refresh, so a
// connection missing there would be made once more every time and its slot would run that many
// times per event. The names are checked only at run time.
template <class Window, class Form>
void Meth2Window<Window, Form>::connectControls()
{
    Window *w = self();
    QObject::connect(ui->rbtC1LinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotC1LinePValTypeChanged()));
    QObject::connect(ui->rbtC1LinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotC1LinePValTypeChanged()));
    QObject::connect(ui->rbtC2LinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotC2LinePValTypeChanged()));
    QObject::connect(ui->rbtC2LinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotC2LinePValTypeChanged()));
    QObject::connect(ui->btnSetP0_C1, SIGNAL(clicked()), w, SLOT(SlotC1ButtonSetP0Clicked()));
    QObject::connect(ui->btnSetP1_C1, SIGNAL(clicked()), w, SLOT(SlotC1ButtonSetP1Clicked()));
    QObject::connect(ui->btnSetP0_C2, SIGNAL(clicked()), w, SLOT(SlotC2ButtonSetP0Clicked()));
    QObject::connect(ui->btnSetP1_C2, SIGNAL(clicked()), w, SLOT(SlotC2ButtonSetP1Clicked()));
    QObject::connect(ui->cmbC1LineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotC1LineMethodChanged()));
    QObject::connect(ui->cmbC2LineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotC2LineMethodChanged()));
    QObject::connect(ui->buttonBox, SIGNAL(clicked(QAbstractButton *)), w,
                     SLOT(SlotButtonBoxPressed(QAbstractButton *)));
    QObject::connect(ui->wgtPlot, SIGNAL(mousePress(QMouseEvent *)), w, SLOT(SlotMouseClick(QMouseEvent *)));
    QObject::connect(ui->cmbEpsRngBegin, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotEpsRngBeginChanged()));
}

template <class Window, class Form>
void Meth2Window<Window, Form>::disconnectControls()
{
    Window *w = self();
    QObject::disconnect(ui->rbtC1LinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotC1LinePValTypeChanged()));
    QObject::disconnect(ui->rbtC1LinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotC1LinePValTypeChanged()));
    QObject::disconnect(ui->rbtC2LinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotC2LinePValTypeChanged()));
    QObject::disconnect(ui->rbtC2LinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotC2LinePValTypeChanged()));
    QObject::disconnect(ui->btnSetP0_C1, SIGNAL(clicked()), w, SLOT(SlotC1ButtonSetP0Clicked()));
    QObject::disconnect(ui->btnSetP1_C1, SIGNAL(clicked()), w, SLOT(SlotC1ButtonSetP1Clicked()));
    QObject::disconnect(ui->btnSetP0_C2, SIGNAL(clicked()), w, SLOT(SlotC2ButtonSetP0Clicked()));
    QObject::disconnect(ui->btnSetP1_C2, SIGNAL(clicked()), w, SLOT(SlotC2ButtonSetP1Clicked()));
    QObject::disconnect(ui->cmbC1LineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotC1LineMethodChanged()));
    QObject::disconnect(ui->cmbC2LineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotC2LineMethodChanged()));
    QObject::disconnect(ui->buttonBox, SIGNAL(clicked(QAbstractButton *)), w,
                        SLOT(SlotButtonBoxPressed(QAbstractButton *)));
    QObject::disconnect(ui->wgtPlot, SIGNAL(mousePress(QMouseEvent *)), w, SLOT(SlotMouseClick(QMouseEvent *)));
    QObject::disconnect(ui->cmbEpsRngBegin, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotEpsRngBeginChanged()));
}

template <class Window, class Form>
void Meth2Window<Window, Form>::addGraph(const QVector<double> &keys, const QVector<double> &values, const QPen &pen)
{
    ConsProcPlot::addGraph(ui->wgtPlot, keys, values, pen);
}

template <class Window, class Form>
void Meth2Window<Window, Form>::addMarkers(double t, double eps, const QPen &pen)
{
    ConsProcPlot::addMarkers(ui->wgtPlot, t, eps, pen);
}

// ε = ka·log10 t + kb between the data's smallest and largest log10 t,
// clipped to the data's ε range.
template <class Window, class Form>
void Meth2Window<Window, Form>::addLine(double ka, double kb, double minEps, double maxEps, double minLog,
                                        double maxLog, const QPen &pen)
{
    QVector<double> keys, values;
    // Example with ka = 1, kb = 1, ε from 1 to 3 and log10 t from -1 to 3: the left end has y = 0,
    // is raised to 1 and moves to x = 0, which is 1 min; the right end has y = 4, is lowered to 3
    // and moves to x = 2, which is 100 min.
    for (double x : {minLog, maxLog}) {
        double y = ka * x + kb;
        if (y > maxEps) {
            y = maxEps;
            // Solves the line for x at the limit, so the end stays on the line. ka must not be
            // zero; drawPlot() checks that.
            x = (y - kb) / ka;
        }
        if (y < minEps) {
            y = minEps;
            x = (y - kb) / ka;
        }
        // Back from the logarithm to minutes, the unit of the axis. Two points are enough, since
        // the line is straight on a logarithmic axis.
        keys << std::pow(10.0, x);
        values << y;
    }
    addGraph(keys, values, pen);
}

// The record's index decides: outside its range there is no point and eps is ignored.
template <class Window, class Form>
void Meth2Window<Window, Form>::showPoint(int index, double eps, QLabel *time, QLabel *value)
{
    if (index >= 0 && index < calc->size()) {
        time->setText(ConsProcPlot::number(calc->timeMin().at(index)));
        value->setText(ConsProcPlot::number(eps));
    } else {
        time->setText(QStringLiteral("???"));
        value->setText(QStringLiteral("???"));
    }
}

template <class Window, class Form>
void Meth2Window<Window, Form>::updatePlot()
{
    using ConsProcPlot::number;
    // Disconnected until the end, so that the controls set by setControlsFromRecord() run no
    // slots; such a slot would recalculate and come back here.
    disconnectControls();
    deferred->request();

    double d0 = 0;
    const bool d0Valid = calc->meth2D0(d0);
    ui->lblValD0->setText(number(d0, d0Valid));
    double x = 0, eps = 0;
    int index = calc->meth2C1LineP0(x, eps);
    showPoint(index, eps, ui->lblTimeP0_C1, ui->lblValueP0_C1);
    index = calc->meth2C1LineP1(x, eps);
    showPoint(index, eps, ui->lblTimeP1_C1, ui->lblValueP1_C1);
    index = calc->meth2C2LineP0(x, eps);
    showPoint(index, eps, ui->lblTimeP0_C2, ui->lblValueP0_C2);
    index = calc->meth2C2LineP1(x, eps);
    showPoint(index, eps, ui->lblTimeP1_C2, ui->lblValueP1_C2);
    ui->lblValParam_T50->setText(number(calc->timeFactor50()));
    ui->lblValParam_h->setText(number(calc->h()));
    const Meth2Results r = calc->meth2Results();
    ui->lblValResult_t100->setText(number(r.t100, r.t100Valid));
    ui->lblValResult_t50->setText(number(r.t50, r.t50Valid));
    ui->lblValResult_cv->setText(number(r.Cv, r.CvValid));
    ui->lblValResult_calpha->setText(number(r.Calpha, r.CalphaValid));
    // The widget sets its radio buttons, pick buttons and methods here. The dialog does nothing,
    // so its controls keep what the user chose.
    self()->setControlsFromRecord();
    connectControls();
}

template <class Window, class Form>
void Meth2Window<Window, Form>::drawPlot()
{
    QCustomPlot *plot = ui->wgtPlot;
    const double minEps = calc->minEpsylon();
    const double maxEps = calc->maxEpsylon();
    const double minLog = calc->minTimeMinLog();
    const double maxLog = calc->maxTimeMinLog();
    const double maxTime = calc->maxTimeMin();
    plot->clearGraphs();
    // The label is an item and not a graph, so clearGraphs() leaves it. Without the removal each
    // drawing would add another label.
    if (d0Text) {
        plot->removeItem(d0Text);
        d0Text = nullptr;
    }

    double lower = 0, upper = 0;
    ConsProcPlot::epsAxisRange(minEps, maxEps, epsRangeMode, lower, upper);
    // An empty record (or one point) has no range yet: the axes stay as they are.
    const bool ranged = calc->size() > 1;
    if (ranged)
        ConsProcPlot::setRangeIfProper(plot->yAxis, lower, upper);

    // Added right after clearGraphs(), before all other lines, which is what makes index 0 below
    // true.
    addGraph(calc->timeMin(), calc->epsylon(), QPen(QBrush(Qt::darkBlue), 2));
    curveGraphIndex = 0;
    // The axis starts at 0.1 min because a logarithmic axis cannot show 0.
    if (ranged)
        ConsProcPlot::setRangeIfProper(plot->xAxis2, 0.1, maxTime);

    double d0 = 0;
    if (calc->meth2D0(d0)) {
        // A short line marks d0 near the ε axis. With a longest time of 1500.1 min it ends at 100
        // min, and the label starts at 110.
        const double w = (maxTime - 0.1) / 15;
        addGraph({0, w}, {d0, d0}, QPen(QBrush(Qt::darkBlue), 1));
        d0Text = new QCPItemText(plot);
        // Ties the label to the same axes as the curve, so that its position is read as minutes
        // and ε and follows the axes when their range changes.
        d0Text->position->setAxes(plot->xAxis2, plot->yAxis);
        d0Text->position->setType(QCPItemPosition::ptPlotCoords);
        d0Text->position->setCoords(1.1 * w, d0);
        d0Text->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        d0Text->setText(QStringLiteral("d0 = ") + ConsProcPlot::number(d0));
    }

    const QPen linePen(QBrush(Qt::darkGreen), 1, Qt::DashDotLine);
    double ka = 0, kb = 0;
    // A nearly level line is left out, because addLine() divides by its slope.
    if (calc->meth2C1LineCoef(ka, kb) && (ka > 1e-7 || ka < -1e-7))
        addLine(ka, kb, minEps, maxEps, minLog, maxLog, linePen);
    if (calc->meth2C2LineCoef(ka, kb) && (ka > 1e-7 || ka < -1e-7))
        addLine(ka, kb, minEps, maxEps, minLog, maxLog, linePen);

    const QPen c1Pen(QBrush(Qt::green), 1);
    const QPen c2Pen(QBrush(Qt::cyan), 1);
    double x = 0, eps = 0;
    if (calc->meth2C1LineP0(x, eps) >= 0)
        addMarkers(x, eps, c1Pen);
    if (calc->meth2C1LineP1(x, eps) >= 0)
        addMarkers(x, eps, c1Pen);
    if (calc->meth2C2LineP0(x, eps) >= 0)
        addMarkers(x, eps, c2Pen);
    if (calc->meth2C2LineP1(x, eps) >= 0)
        addMarkers(x, eps, c2Pen);

    const QPen mark(QBrush(Qt::red), 1, Qt::DashLine);
    double logT = 0, t = 0;
    // The record gives the time both as a logarithm and in minutes; the axis needs the minutes.
    if (calc->meth2Point100(logT, eps, t))
        addMarkers(t, eps, mark);
    if (calc->meth2Point50(logT, eps, t))
        addMarkers(t, eps, mark);

    const QPen curvePen(QBrush(Qt::red), 1);
    // A line needs at least two points, so a shorter curve is skipped.
    if (calc->meth2C1CurveX().size() >= 2 && calc->meth2C1CurveY().size() >= 2)
        addGraph(calc->meth2C1CurveX(), calc->meth2C1CurveY(), curvePen);
    if (calc->meth2C2CurveX().size() >= 2 && calc->meth2C2CurveY().size() >= 2)
        addGraph(calc->meth2C2CurveX(), calc->meth2C2CurveY(), curvePen);
}

template <class Window, class Form>
void Meth2Window<Window, Form>::mouseClick(QMouseEvent *ev)
{
    QCustomPlot *plot = ui->wgtPlot;
    // Brings the graphs up to date first; otherwise the index test and the pick could meet an
    // older drawing or none.
    deferred->flush();
    if (curveGraphIndex < 0 || curveGraphIndex >= plot->graphCount())
        return;
    int *mode = nullptr;
    bool c1 = false;
    // The order of the tests does not matter, as pickButton() never leaves both lines in pick
    // mode. If neither is, the click changes nothing in the record.
    if (pickModeC1 == 1 || pickModeC1 == 2) {
        mode = &pickModeC1;
        c1 = true;
    } else if (pickModeC2 == 1 || pickModeC2 == 2) {
        mode = &pickModeC2;
    } else {
        return;
    }
    const QVector<double> &times = calc->timeMin();
    const QVector<double> &epsylon = calc->epsylon();
    // Searches in minutes, the unit of the axis, and returns an index into the data or a negative
    // number for no point.
    const int found = ConsProcPlot::pickedPoint(plot, tracer, curveGraphIndex, ev->pos(), times, epsylon);
    if (found < 0)
        return;
    // The setters take the logarithm, so the same index is looked up in timeMinLog(): a point at
    // 100 min is passed as 2.
    const double logT = calc->timeMinLog().at(found);
    const double e = epsylon.at(found);
    if (c1)
        (*mode == 1 ? calc->setMeth2C1LineP0(&logT, &e) : calc->setMeth2C1LineP1(&logT, &e));
    else
        (*mode == 1 ? calc->setMeth2C2LineP0(&logT, &e) : calc->setMeth2C2LineP1(&logT, &e));
    // The pick mode stays on, so the next click moves the same point again.
    recalcAfterChoice();
    self()->updatePlot();
}

template <class Window, class Form>
void Meth2Window<Window, Form>::updatePickButtons()
{
    const auto paint = ConsProcPlot::paintPickButton;
    paint(ui->btnSetP0_C1, pickModeC1 == 1);
    paint(ui->btnSetP1_C1, pickModeC1 == 2);
    paint(ui->btnSetP0_C2, pickModeC2 == 1);
    paint(ui->btnSetP1_C2, pickModeC2 == 2);
}

// One line's pick mode toggles between 0 and the value; the others end.
template <class Window, class Form>
void Meth2Window<Window, Form>::pickButton(int &mode, int value)
{
    // Worked out before the modes are cleared, because mode refers to one of them. With P0 of C1
    // active, pressing P1 of C2 gives next = 2, clears C1 and sets C2 to 2; pressing it again
    // gives 0.
    const int next = mode == value ? 0 : value;
    pickModeAB = pickModeC1 = pickModeC2 = 0;
    mode = next;
    updatePickButtons();
}

// Runs for the button that loses the check as well as for the one that gains it, so it reads the
// buttons' state instead of relying on the signal. Any pick on this line ends, and if neither
// button is checked the record keeps its type.
template <class Window, class Form>
void Meth2Window<Window, Form>::limitTypeChanged(int &mode, QRadioButton *automatic, QRadioButton *manual,
                                                 QPushButton *p0, QPushButton *p1, void (ConsProcCalc::*setter)(int))
{
    mode = 0;
    bool user = false;
    if (automatic->isChecked())
        user = false;
    else if (manual->isChecked())
        user = true;
    else
        return;
    // Points can be picked only when the user sets the bounds. The buttons are switched here too,
    // because the dialog's setControlsFromRecord() does not do it.
    for (QPushButton *button : {p0, p1}) {
        button->setEnabled(user);
        button->setVisible(user);
    }
    (calc->*setter)(user ? LimitUserPoints : LimitAuto);
    recalcAfterChoice();
    self()->updatePlot();
}

template <class Window, class Form>
void Meth2Window<Window, Form>::c1LimitTypeChanged()
{
    limitTypeChanged(pickModeC1, ui->rbtC1LinePAuto, ui->rbtC1LinePMan, ui->btnSetP0_C1, ui->btnSetP1_C1,
                     &ConsProcCalc::setC1LimitValtype);
}

template <class Window, class Form>
void Meth2Window<Window, Form>::c2LimitTypeChanged()
{
    limitTypeChanged(pickModeC2, ui->rbtC2LinePAuto, ui->rbtC2LinePMan, ui->btnSetP0_C2, ui->btnSetP1_C2,
                     &ConsProcCalc::setC2LimitValtype);
}

// The box's index is the method's number in the record, so equal values mean that there is nothing
// to recalculate.
template <class Window, class Form>
void Meth2Window<Window, Form>::c1MethodChanged()
{
    const int index = ui->cmbC1LineMethod->currentIndex();
    if (index == calc->c1Method())
        return;
    calc->setC1Method(index);
    recalcAfterChoice();
    self()->updatePlot();
}

template <class Window, class Form>
void Meth2Window<Window, Form>::c2MethodChanged()
{
    const int index = ui->cmbC2LineMethod->currentIndex();
    if (index == calc->c2Method())
        return;
    calc->setC2Method(index);
    recalcAfterChoice();
    self()->updatePlot();
}

// Affects only the ε axis in drawPlot(): Method 2 is not recalculated, and the choice is kept in
// the window, not in the record.
template <class Window, class Form>
void Meth2Window<Window, Form>::epsRangeChanged()
{
    const int index = ui->cmbEpsRngBegin->currentIndex();
    if (index == epsRangeMode)
        return;
    epsRangeMode = index;
    self()->updatePlot();
}
