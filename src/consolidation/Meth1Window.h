/*
 * Keeps the plot, labels and controls of one record in step with that record. The template is a
 * base of the window that passes itself in, so self() reaches the window's signals and its own
 * updatePlot() without virtual calls. A worker here typically stores the changed choice in the
 * record, calls recalculate() and then self()->updatePlot(). updatePlot() fills the labels at once
 * but only requests the drawing, which DeferredPlot later carries out through drawPlot().
 * construct() has to run before any of this, since it creates the widgets, the tracer and the
 * deferred plot.
 */
#pragma once

// What the two windows of the square-root-of-time method share: the dialog
// (Meth1Dialog) and the embeddable widget (Meth1OnlineWidget) show the same
// record with the same controls (their forms hold the same object names), so
// both derive from this template over their own class and form. The window
// computes nothing: a choice goes into the record, the record recalculates
// Method 1, the window redraws from the record.
//
// The plot: √t on the top axis (labelled with t), ε on the left axis growing
// downwards; graph 0 is the data curve.

#include "ConsProcCalc.h"
#include "ConsProcPlot.h"
#include "QCPAxisTickerSquare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <qcustomplot.h>

// Window has to be a QWidget with the slots named in connectControls() and the signal
// SignalT100Recalculated, which recalculate() needs at compile time in either mode. The slots live
// in the window because Qt's moc does not support Q_OBJECT in class templates.
template <class Window, class Form>
class Meth1Window
{
public:
    // Redraws the plot and refreshes every label and control from the record.
    void updatePlot();
    // Method 1 from the record; in online mode committed at once and announced.
    void recalculate();
    void setOnlineMode();
    void setDialogMode();
    bool isOnlineMode() const { return onlineMode; }
    int currentPickMode() const { return pickMode; }
    int currentEpsRangeMode() const { return epsRangeMode; }
    Form *form() const { return ui; }

protected:
    // Only allocates the form. Its widget pointers are set by setupUi() in construct(), so nothing
    // may use them before that.
    explicit Meth1Window(ConsProcCalc *record)
        : ui(new Form)
        , calc(record)
    {
    }
    // Protected and not virtual, so a window cannot be deleted through this base. Deleting ui
    // frees only the struct of pointers; the widgets are children of the window and go with it.
    ~Meth1Window() { delete ui; }

    // The construction after the base: restore, recalculate, build the form,
    // set the plot up, show the record's choices.
    void construct(bool dialog);
    void connectControls();
    void disconnectControls();
    void updatePickButtons();

    // The slots' work.
    void mouseClick(QMouseEvent *ev);
    void buttonSetP0Clicked();
    void buttonSetP1Clicked();
    void limitTypeChanged();
    void lineMethodChanged();
    void showP0Changed();
    void showP1Changed();
    void recognitionRecalculate();
    void epsRangeChanged();

    Form *ui;
    // Not deleted here, so the record has to outlive the window's use of it.
    ConsProcCalc *calc;
    QCPItemTracer *tracer = nullptr;
    // 0: clicks on the plot change nothing; 1: a click moves P0; 2: a click moves P1.
    int pickMode = 0;
    bool showP0 = false;
    bool showP1 = false;
    // The index of cmbEpsRngBegin, used by drawPlot() for the ε axis. It is a matter of the window
    // alone and does not go into the record.
    int epsRangeMode = 0;
    bool onlineMode = false;
    // Null until construct(); updatePlot() and mouseClick() use it without a test.
    DeferredPlot *deferred = nullptr;

private:
    // The cast holds because Window derives from this very template instance. A call such as
    // self()->updatePlot() takes the window's own version, which hides the one here.
    Window *self() { return static_cast<Window *>(this); }
    void drawPlot();
    void addGraph(const QVector<double> &keys, const QVector<double> &values, const QPen &pen);
    void addMarkers(double x, double y, const QPen &pen);
    void addClippedLine(double a, double b, double minEps, double maxEps, double maxX, const QPen &pen);
    void checkLimitRadio();
    void showPoint(int index, double eps, QLabel *time, QLabel *value);
};

// Call it from the body of the window's constructor, when the QWidget part exists for setupUi().
// The record goes back to its committed state first, so choices that were changed but not
// committed do not carry over into this window.
template <class Window, class Form>
void Meth1Window<Window, Form>::construct(bool dialog)
{
    calc->restoreCommittedState();
    calc->recalcMethod1();
    ui->setupUi(self());
    // As showPoint writes them: minutes to two places, ε to three; the
    // parameters and results as number() writes them.
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblTime"), QStringLiteral("00000.00"));
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblValueP"), QStringLiteral("-0.000"));
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblValParam"), ConsProcPlot::widestNumber());
    ConsProcPlot::reserveWidths(self(), QStringLiteral("lblValResult"), ConsProcPlot::widestNumber());
    if (dialog) {
        setDialogMode();
        self()->setWindowTitle(QString::fromUtf8(
            "Обработка кривой консолидации методом \"корень квадратный из времени\""));
    } else {
        setOnlineMode();
    }
    QCustomPlot *plot = ui->wgtPlot;
    ConsProcPlot::setUpAxes(plot, QString::fromUtf8("Время в мин. (кв. кор.)"),
                            QSharedPointer<QCPAxisTicker>(new QCPAxisTickerSquare));
    // Has to exist before the first slot runs, because each refresh goes through it;
    // checkLimitRadio() below causes the first one.
    deferred = new DeferredPlot(plot, [this] { drawPlot(); });
    plot->replot(QCustomPlot::rpQueuedReplot);
    // Set before connectControls(), so the new index runs no slot.
    ui->cmbABLineMethod->setCurrentIndex(calc->abMethod());
    tracer = ConsProcPlot::addPickTracer(plot);
    pickMode = 0;
    showP0 = showP1 = false;
    epsRangeMode = 0;
    ui->cmbEpsRngBegin->setCurrentIndex(0);
    connectControls();
    checkLimitRadio(); // runs the limit-type slot once: recalculated and redrawn
    ui->chkShowP0->setChecked(false);
    ui->chkShowP1->setChecked(false);
}

// Every limit type other than LimitAuto and LimitWholeCurve selects the manual button, the same
// split by which updatePlot() shows the pick buttons. If the controls are connected, a change of
// button leads to a recalculation: construct() relies on that, updatePlot() disconnects first to
// prevent it.
template <class Window, class Form>
void Meth1Window<Window, Form>::checkLimitRadio()
{
    switch (calc->abLimitValtype()) {
    case LimitAuto:
        ui->rbtABLinePAuto->setChecked(true);
        break;
    case LimitWholeCurve:
        ui->rbtABLinePFirstLast->setChecked(true);
        break;
    default:
        ui->rbtABLinePMan->setChecked(true);
        break;
    }
}

// The form has to contain all four standard buttons, because button() returns null for one the box
// lacks. They are hidden, not removed, so setDialogMode() can show them again. The switch itself
// commits nothing; the next recalculate() does.
template <class Window, class Form>
void Meth1Window<Window, Form>::setOnlineMode()
{
    onlineMode = true;
    QDialogButtonBox *box = ui->buttonBox;
    box->button(QDialogButtonBox::Ok)->setVisible(false);
    box->button(QDialogButtonBox::Cancel)->setVisible(false);
    box->button(QDialogButtonBox::Apply)->setVisible(false);
    box->button(QDialogButtonBox::Close)->setVisible(true);
}

template <class Window, class Form>
void Meth1Window<Window, Form>::setDialogMode()
{
    onlineMode = false;
    QDialogButtonBox *box = ui->buttonBox;
    box->button(QDialogButtonBox::Ok)->setVisible(true);
    box->button(QDialogButtonBox::Cancel)->setVisible(true);
    box->button(QDialogButtonBox::Apply)->setVisible(true);
    box->button(QDialogButtonBox::Close)->setVisible(false);
}

// The slots are looked up by name at run time, so a misspelled one compiles and gives only a
// warning when the window opens. Each connection needs its twin in disconnectControls():
// updatePlot() runs the pair at every refresh, and a connection left standing would be added
// again, so its slot would run twice, then three times.
template <class Window, class Form>
void Meth1Window<Window, Form>::connectControls()
{
    Window *w = self();
    QObject::connect(ui->rbtABLinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::connect(ui->rbtABLinePFirstLast, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::connect(ui->rbtABLinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::connect(ui->btnSetP0, SIGNAL(clicked()), w, SLOT(SlotButtonSetP0Clicked()));
    QObject::connect(ui->btnSetP1, SIGNAL(clicked()), w, SLOT(SlotButtonSetP1Clicked()));
    QObject::connect(ui->cmbABLineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotABLineMethodChanged()));
    QObject::connect(ui->buttonBox, SIGNAL(clicked(QAbstractButton *)), w,
                     SLOT(SlotButtonBoxPressed(QAbstractButton *)));
    QObject::connect(ui->chkShowP0, SIGNAL(stateChanged(int)), w, SLOT(SlotChkShowP0Changed()));
    QObject::connect(ui->chkShowP1, SIGNAL(stateChanged(int)), w, SLOT(SlotChkShowP1Changed()));
    QObject::connect(ui->wgtPlot, SIGNAL(mousePress(QMouseEvent *)), w, SLOT(SlotMouseClick(QMouseEvent *)));
    QObject::connect(ui->cmbEpsRngBegin, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotEpsRngBeginChanged()));
}

// Names signal, receiver and slot each time, so connections that others made to the same controls
// stay in place.
template <class Window, class Form>
void Meth1Window<Window, Form>::disconnectControls()
{
    Window *w = self();
    QObject::disconnect(ui->rbtABLinePAuto, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::disconnect(ui->rbtABLinePFirstLast, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::disconnect(ui->rbtABLinePMan, SIGNAL(toggled(bool)), w, SLOT(SlotABLinePValTypeChanged()));
    QObject::disconnect(ui->btnSetP0, SIGNAL(clicked()), w, SLOT(SlotButtonSetP0Clicked()));
    QObject::disconnect(ui->btnSetP1, SIGNAL(clicked()), w, SLOT(SlotButtonSetP1Clicked()));
    QObject::disconnect(ui->cmbABLineMethod, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotABLineMethodChanged()));
    QObject::disconnect(ui->buttonBox, SIGNAL(clicked(QAbstractButton *)), w,
                        SLOT(SlotButtonBoxPressed(QAbstractButton *)));
    QObject::disconnect(ui->chkShowP0, SIGNAL(stateChanged(int)), w, SLOT(SlotChkShowP0Changed()));
    QObject::disconnect(ui->chkShowP1, SIGNAL(stateChanged(int)), w, SLOT(SlotChkShowP1Changed()));
    QObject::disconnect(ui->wgtPlot, SIGNAL(mousePress(QMouseEvent *)), w, SLOT(SlotMouseClick(QMouseEvent *)));
    QObject::disconnect(ui->cmbEpsRngBegin, SIGNAL(currentIndexChanged(int)), w, SLOT(SlotEpsRngBeginChanged()));
}

template <class Window, class Form>
void Meth1Window<Window, Form>::recalculate()
{
    calc->recalcMethod1();
    // The commits come before the signal, so a receiver that reads the record finds the new
    // results committed. Nothing is redrawn here; the callers in this class follow with
    // updatePlot().
    if (onlineMode) {
        calc->commitInternalData();
        calc->commitUserChoice();
        calc->commitMeth1Results();
        emit self()->SignalT100Recalculated();
    }
}

template <class Window, class Form>
void Meth1Window<Window, Form>::addGraph(const QVector<double> &keys, const QVector<double> &values, const QPen &pen)
{
    ConsProcPlot::addGraph(ui->wgtPlot, keys, values, pen);
}

// A horizontal line from the ε axis to the point and a vertical one from the
// point to ε = 0.
template <class Window, class Form>
void Meth1Window<Window, Form>::addMarkers(double x, double y, const QPen &pen)
{
    ConsProcPlot::addMarkers(ui->wgtPlot, x, y, pen);
}

// ε = a·√t + b from √t = 0 (or where it enters at εmax, then at 0) to the
// largest √t (or where it leaves at εmax, then at εmin).
template <class Window, class Form>
void Meth1Window<Window, Form>::addClippedLine(double a, double b, double minEps, double maxEps, double maxX,
                                               const QPen &pen)
{
    // Example with a = 0.5, b = -1, εmin = 0, εmax = 3 and maxX = 10: y0 = -1 is below 0, so the
    // line starts at √t = 2 with ε = 0; y1 = 4 is above 3, so it ends at √t = 8 with ε = 3. The
    // divisions need a slope that is not zero, which drawPlot() checks before the call.
    double x0 = 0, y0 = b;
    if (y0 > maxEps) {
        y0 = maxEps;
        x0 = (maxEps - b) / a;
    }
    if (y0 < 0) {
        y0 = 0;
        x0 = -b / a;
    }
    double x1 = maxX, y1 = a * maxX + b;
    if (y1 > maxEps) {
        y1 = maxEps;
        x1 = (maxEps - b) / a;
    }
    // The right end of a falling line: a = -0.5, b = 4, εmin = 0.5 and maxX = 10 give y1 = -1, so
    // the end moves back to √t = 7 with ε = 0.5.
    if (y1 < minEps) {
        y1 = minEps;
        x1 = (minEps - b) / a;
    }
    addGraph({x0, x1}, {y0, y1}, pen);
}

// An index outside the record means that there is no such point; eps is then ignored and both
// labels show question marks. Otherwise the index also finds the time.
template <class Window, class Form>
void Meth1Window<Window, Form>::showPoint(int index, double eps, QLabel *time, QLabel *value)
{
    if (index >= 0 && index < calc->size()) {
        value->setText(QString::number(eps, 'f', 3));
        time->setText(QString::number(calc->timeMin().at(index), 'f', 2));
    } else {
        value->setText(QStringLiteral("???"));
        time->setText(QStringLiteral("???"));
    }
}

template <class Window, class Form>
void Meth1Window<Window, Form>::updatePlot()
{
    using ConsProcPlot::number;
    double x = 0, y = 0;
    int index = calc->meth1ABLineP0(x, y);
    showPoint(index, y, ui->lblTimeP0, ui->lblValueP0);
    index = calc->meth1ABLineP1(x, y);
    showPoint(index, y, ui->lblTimeP1, ui->lblValueP1);
    // The drawing may come later than the labels, so drawPlot() reads everything from the record
    // again and takes nothing from here.
    deferred->request();

    ui->lblValParam_T90->setText(number(calc->timeFactor90()));
    ui->lblValParam_h->setText(number(calc->h()));
    ui->lblValParam_ft->setText(number(calc->ft()));
    const Meth1Results r = calc->meth1Results();
    ui->lblValResult_t100->setText(number(r.t100, r.t100Valid));
    ui->lblValResult_t90->setText(number(r.t90, r.t90Valid));
    ui->lblValResult_t50->setText(number(r.t50, r.t50Valid));
    ui->lblValResult_cv->setText(number(r.Cv, r.CvValid));

    // With the controls still connected, a changed radio button or index below would run its slot,
    // which recalculates and calls updatePlot() again from inside itself.
    disconnectControls();
    checkLimitRadio();
    const bool user = calc->abLimitValtype() != LimitAuto && calc->abLimitValtype() != LimitWholeCurve;
    for (QPushButton *button : {ui->btnSetP0, ui->btnSetP1}) {
        button->setEnabled(user);
        button->setVisible(user);
    }
    ui->cmbABLineMethod->setCurrentIndex(calc->abMethod());
    // Numbers entered in these boxes but not yet taken over by recognitionRecalculate() are
    // replaced by the record's values at each refresh.
    ui->spnHough_d_phi_count->setValue(calc->houghParams.phiCount);
    ui->spnHough_d_ro_count->setValue(calc->houghParams.rhoCount);
    ui->spnHough_phi_width_exit->setValue(calc->houghParams.phiWidthExit);
    ui->spnHough_ro_width_exit->setValue(calc->houghParams.rhoWidthExit);
    ui->spnHough_iter_count_exit->setValue(calc->houghParams.iterLimit);
    connectControls();
}

// The drawing of updatePlot, done when the plot can be seen.
template <class Window, class Form>
void Meth1Window<Window, Form>::drawPlot()
{
    QCustomPlot *plot = ui->wgtPlot;
    const double minEps = calc->minEpsylon();
    const double maxEps = calc->maxEpsylon();
    const double maxX = calc->maxTimeMinSqrt();
    // With the old graphs gone, the data curve added next is graph 0 again, the index mouseClick()
    // passes to pickedPoint().
    plot->clearGraphs();

    addGraph(calc->timeMinSqrt(), calc->epsylon(), QPen(QBrush(Qt::blue), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // An empty record (or one point) has no range yet: the axes stay as they are.
    if (calc->size() > 1) {
        // Leaves a tenth of free room on the right: a largest √t of 20 (400 min) gives an axis up
        // to 22 (484 min).
        ConsProcPlot::setRangeIfProper(plot->xAxis2, 0, 1.1 * maxX);
        double lower = 0, upper = 0;
        ConsProcPlot::epsAxisRange(minEps, maxEps, epsRangeMode, lower, upper);
        ConsProcPlot::setRangeIfProper(plot->yAxis, lower, upper);
    }

    const QPen green(QBrush(Qt::green), 1);
    double x = 0, y = 0;
    // The call that tests for the point also fills x and y; the checkbox only decides whether the
    // markers are drawn.
    if (calc->meth1ABLineP0(x, y) >= 0 && showP0)
        addMarkers(x, y, green);
    if (calc->meth1ABLineP1(x, y) >= 0 && showP1)
        addMarkers(x, y, green);

    double a = 0, b = 0;
    // The slope limit keeps addClippedLine() from dividing by a number near zero, so a level line
    // is not drawn at all.
    if (calc->meth1ABLineCoef(a, b) && std::abs(a) > 1e-7)
        addClippedLine(a, b, minEps, maxEps, maxX, QPen(QBrush(Qt::lightGray), 1));
    if (calc->meth1ACLineCoef(a, b) && std::abs(a) > 1e-7)
        addClippedLine(a, b, minEps, maxEps, maxX, QPen(QBrush(Qt::darkMagenta), 1));

    const QPen mark(QBrush(Qt::darkYellow), 1, Qt::DashLine);
    double t = 0;
    // x and y place the markers; t is filled by the same call and not needed for the drawing.
    if (calc->meth1Point90(x, y, t))
        addMarkers(x, y, mark);
    if (calc->meth1Point100(x, y, t))
        addMarkers(x, y, mark);

    // Fewer than two points make no line.
    if (calc->meth1ABCurveX().size() >= 2 && calc->meth1ABCurveY().size() >= 2)
        addGraph(calc->meth1ABCurveX(), calc->meth1ABCurveY(), QPen(QBrush(Qt::red), 1));
}

template <class Window, class Form>
void Meth1Window<Window, Form>::mouseClick(QMouseEvent *ev)
{
    if (pickMode != 1 && pickMode != 2)
        return;
    QCustomPlot *plot = ui->wgtPlot;
    // Carries out a drawing that is still pending, so the pick works on the curve of the current
    // record.
    deferred->flush();
    if (plot->graphCount() == 0)
        return;
    const QVector<double> &keys = calc->timeMinSqrt();
    const QVector<double> &eps = calc->epsylon();
    // The result is an index into keys and eps, so the line gets a point of the data and not the
    // spot that was clicked; a negative one leaves the record as it is.
    const int found = ConsProcPlot::pickedPoint(plot, tracer, 0, ev->pos(), keys, eps);
    if (found < 0)
        return;
    const double px = keys.at(found);
    const double py = eps.at(found);
    if (pickMode == 1)
        calc->setMeth1ABLineP0(&px, &py);
    else
        calc->setMeth1ABLineP1(&px, &py);
    // pickMode is kept, so further clicks move the same point until its button is pressed again,
    // the other button is pressed or the limit type changes.
    recalculate();
    self()->updatePlot();
}

template <class Window, class Form>
void Meth1Window<Window, Form>::updatePickButtons()
{
    const auto paint = ConsProcPlot::paintPickButton;
    paint(ui->btnSetP0, pickMode == 1);
    paint(ui->btnSetP1, pickMode == 2);
}

// A second press ends the pick. Pressed while P1 is being picked, it takes the mode from 2 to 1,
// so the two picks exclude each other.
template <class Window, class Form>
void Meth1Window<Window, Form>::buttonSetP0Clicked()
{
    pickMode = pickMode == 1 ? 0 : 1;
    updatePickButtons();
}

template <class Window, class Form>
void Meth1Window<Window, Form>::buttonSetP1Clicked()
{
    pickMode = pickMode == 2 ? 0 : 2;
    updatePickButtons();
}

// Qt sends toggled() from the button that loses the check as well as from the one that gains it,
// so one change by the user can run this twice. It therefore asks the buttons for their state, and
// both runs set the same type. A pick in progress ends.
template <class Window, class Form>
void Meth1Window<Window, Form>::limitTypeChanged()
{
    pickMode = 0;
    int type = -1;
    if (ui->rbtABLinePAuto->isChecked())
        type = LimitAuto;
    else if (ui->rbtABLinePFirstLast->isChecked())
        type = LimitWholeCurve;
    else if (ui->rbtABLinePMan->isChecked())
        type = LimitUserPoints;
    if (type < 0)
        return;
    calc->setAbLimitValtype(type);
    recalculate();
    self()->updatePlot();
}

// The index of the box is the method's number in the record. If both agree already there is
// nothing to recalculate.
template <class Window, class Form>
void Meth1Window<Window, Form>::lineMethodChanged()
{
    const int index = ui->cmbABLineMethod->currentIndex();
    if (index == calc->abMethod())
        return;
    calc->setAbMethod(index);
    recalculate();
    self()->updatePlot();
}

// Only the display changes: the record is not touched and Method 1 is not recalculated.
template <class Window, class Form>
void Meth1Window<Window, Form>::showP0Changed()
{
    showP0 = ui->chkShowP0->isChecked();
    self()->updatePlot();
}

template <class Window, class Form>
void Meth1Window<Window, Form>::showP1Changed()
{
    showP1 = ui->chkShowP1->isChecked();
    self()->updatePlot();
}

// Takes over all five recognition parameters together. connectControls() ties none of the spin
// boxes to a slot, so a changed number has no effect on the result until this runs.
template <class Window, class Form>
void Meth1Window<Window, Form>::recognitionRecalculate()
{
    calc->houghParams.phiCount = ui->spnHough_d_phi_count->value();
    calc->houghParams.rhoCount = ui->spnHough_d_ro_count->value();
    calc->houghParams.phiWidthExit = ui->spnHough_phi_width_exit->value();
    calc->houghParams.rhoWidthExit = ui->spnHough_ro_width_exit->value();
    calc->houghParams.iterLimit = ui->spnHough_iter_count_exit->value();
    recalculate();
    self()->updatePlot();
}

// A choice of view, so it redraws without recalculating.
template <class Window, class Form>
void Meth1Window<Window, Form>::epsRangeChanged()
{
    const int index = ui->cmbEpsRngBegin->currentIndex();
    if (index == epsRangeMode)
        return;
    epsRangeMode = index;
    self()->updatePlot();
}
