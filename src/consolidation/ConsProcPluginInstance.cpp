/*
 * Forwards the interface's calls to one calculation record, m_calc, and opens the windows that
 * show it. A recalculation restores the committed state, calculates, commits and publishes, with
 * m_busy set meanwhile; points, steps, load arrivals and outages that come during it are queued in
 * m_pending and replayed in order of arrival afterwards. Results are handed out from the record's
 * published copy, and the two recalculated signals make the online widgets redraw. The
 * single-value setters do not go through the queue.
 */
#include "ConsProcPluginInstance.h"

#include "CommonOnlineWidget.h"
#include "ConsProcData.h"
#include "Dialogs.h"
#include "Meth1Dialog.h"
#include "Meth1OnlineWidget.h"
#include "Meth2Dialog.h"
#include "Meth2OnlineWidget.h"
#include "ReadSaveDataDialog.h"

#include <QDebug>

ConsProcPluginInstance::ConsProcPluginInstance(QObject *parent)
    : ConsProcInstanceInterface(parent)
{
}

ConsProcPluginInstance::~ConsProcPluginInstance() = default;

void ConsProcPluginInstance::initialize(void *) {}

void ConsProcPluginInstance::setExperimentData(const QList<ConsProcRecord> &list)
{
    m_calc.setExperimentData(list);
}

void ConsProcPluginInstance::experimentData(QList<ConsProcRecord> &list)
{
    m_calc.experimentData(list);
}

// True means the call has been queued and the caller must return without touching the record;
// false means it may go on now. The point is copied into the queue, so the caller's own may go
// away.
bool ConsProcPluginInstance::deferWhileBusy(Pending what, const ConsProcRecord &point, double more)
{
    if (!m_busy)
        return false;
    m_pending.append({what, point, more});
    return true;
}

void ConsProcPluginInstance::runPending()
{
    // Each call leaves the queue before it runs, because a recalculating one ends in runPending
    // itself. With Method1 (point 5) and Add (point 6) waiting, the outer loop takes 5, the nested
    // run adds 6, and the outer loop then finds the queue empty. Testing m_busy each round stops
    // the replay while a recalculation is running.
    while (!m_busy && !m_pending.isEmpty()) {
        const auto next = m_pending.takeFirst();
        switch (next.what) {
        case Pending::Add:
            addPoint(next.point);
            break;
        case Pending::Method1:
            addPointAndRecalcMethod1(next.point);
            break;
        case Pending::Method2:
            addPointAndRecalcMethod2(next.point);
            break;
        case Pending::All:
            addPointAndRecalcAll(next.point);
            break;
        case Pending::Step:
            startStep(next.point.eps, next.point.tMin);
            break;
        case Pending::Load:
            // Unpacks what loadReached packed: tMin is the arrival, eps the earliest moment, more
            // the appliedBy.
            loadReached(next.point.tMin, next.point.eps, next.more);
            break;
        case Pending::Outage:
            readingsBrokeOff(next.point.tMin);
            break;
        }
    }
}

void ConsProcPluginInstance::addPoint(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Add, point))
        return;
    m_calc.addPoint(point);
}

void ConsProcPluginInstance::reset()
{
    m_calc.resetAll();
}

void ConsProcPluginInstance::startStep(double heightCm, double timeOriginMinutes)
{
    // Carried as a point: the height in eps, the origin in tMin.
    if (deferWhileBusy(Pending::Step, {0, heightCm, timeOriginMinutes}))
        return;
    // The old step is cleared before the new height and origin are set, so that the points that
    // follow are computed with them. A height of 2 cm and an origin of 30 min wait in the queue as
    // {0, 2, 30}.
    m_calc.clearStep();
    m_calc.setH(heightCm);
    m_calc.setTimeOrigin(timeOriginMinutes);
}

void ConsProcPluginInstance::loadReached(double tMinutes, double fromMinutes, double appliedByMinutes)
{
    // The point only carries the numbers: the earliest moment travels in eps and the arrival in
    // tMin. A NaN for a moment that is not known passes through the queue unchanged.
    if (deferWhileBusy(Pending::Load, {0, fromMinutes, tMinutes}, appliedByMinutes))
        return;
    m_calc.setLoadReached(tMinutes, fromMinutes, appliedByMinutes);
}

void ConsProcPluginInstance::readingsBrokeOff(double tMinutes)
{
    if (deferWhileBusy(Pending::Outage, {0, 0.0, tMinutes}))
        return;
    m_calc.setOutage(tMinutes);
}

void ConsProcPluginInstance::addPointAndRecalcAll(const ConsProcRecord &point)
{
    // Queued as one call, so that the point and its recalculations stay together; once past this
    // check the record is not busy and addPoint below adds at once.
    if (deferWhileBusy(Pending::All, point))
        return;
    addPoint(point);
    Meth1Results r1;
    recalcMethod1(&r1);
    // recalcMethod1 replays the queue before it returns, so Method 2 reads the record as those
    // calls left it.
    Meth2Results r2;
    recalcMethod2(&r2);
}

void ConsProcPluginInstance::addPointAndRecalcMethod1(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Method1, point))
        return;
    addPoint(point);
    Meth1Results results;
    recalcMethod1(&results);
}

void ConsProcPluginInstance::addPointAndRecalcMethod2(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Method2, point))
        return;
    addPoint(point);
    Meth2Results results;
    recalcMethod2(&results);
}

void ConsProcPluginInstance::setTimeOrigin(double minutes)
{
    m_calc.setTimeOrigin(minutes);
}

double ConsProcPluginInstance::timeOrigin()
{
    return m_calc.timeOrigin();
}

void ConsProcPluginInstance::setH(double centimeters)
{
    m_calc.setH(centimeters);
}

double ConsProcPluginInstance::h()
{
    return m_calc.h();
}

void ConsProcPluginInstance::setFt(double ft)
{
    m_calc.setFt(ft);
}

double ConsProcPluginInstance::ft()
{
    return m_calc.ft();
}

void ConsProcPluginInstance::setTemperature(double celsius)
{
    m_calc.setTemperature(celsius);
}

double ConsProcPluginInstance::temperature()
{
    return m_calc.temperature();
}

void ConsProcPluginInstance::setTimeFactor90(double value)
{
    m_calc.setTimeFactor90(value);
}

double ConsProcPluginInstance::timeFactor90()
{
    return m_calc.timeFactor90();
}

void ConsProcPluginInstance::setTimeFactor50(double value)
{
    m_calc.setTimeFactor50(value);
}

double ConsProcPluginInstance::timeFactor50()
{
    return m_calc.timeFactor50();
}

// The dialog opens on the committed state and recalculates, so the published
// Method 1 results stay cleared unless Ok or Apply commit them.
void ConsProcPluginInstance::execMethod1Dialog(Meth1Results *out)
{
    Meth1Dialog dialog(&m_calc);
    // A recalculation made inside the dialog is passed on as t100Recalculated while the dialog is
    // still open.
    connect(&dialog, SIGNAL(SignalT100Recalculated()), this, SLOT(onT100Recalculated()));
    dialog.updatePlot();
    Dialogs::exec(&dialog);
    // Read after the dialog has closed, so the caller gets what was committed in it; a null out is
    // allowed.
    if (out)
        *out = m_calc.publishedMeth1Results();
}

void ConsProcPluginInstance::execMethod2Dialog(Meth2Results *out)
{
    Meth2Dialog dialog(&m_calc);
    dialog.updatePlot();
    Dialogs::exec(&dialog);
    if (out)
        *out = m_calc.publishedMeth2Results();
}

void ConsProcPluginInstance::recalcMethod1(Meth1Results *out)
{
    // A nested call neither recalculates nor waits: it hands back the results published last. The
    // flag is shared with Method 2, so neither method can start inside the other.
    if (m_busy) {
        if (out)
            *out = m_calc.publishedMeth1Results();
        return;
    }
    m_busy = true;
    // Starts from the committed state, so that choices tried in a window but not committed do not
    // enter the results.
    m_calc.restoreCommittedState();
    m_calc.recalcMethod1();
    m_calc.commitMeth1Results();
    // Must be cleared before the signals and runPending: the queue is not replayed while the flag
    // is set.
    m_busy = false;
    // Filled before the queue is replayed, so that the caller gets this run's results and not
    // those of a later point.
    if (out)
        *out = m_calc.publishedMeth1Results();
    emit SignalMeth1Recalculated();
    onT100Recalculated();
    runPending();
}

void ConsProcPluginInstance::recalculateMethod1(Meth1Results *out)
{
    recalcMethod1(out);
}

void ConsProcPluginInstance::recalcMethod2(Meth2Results *out)
{
    // Runs as recalcMethod1 does, but does not report t100: that signal speaks of Method 1's
    // results only.
    if (m_busy) {
        if (out)
            *out = m_calc.publishedMeth2Results();
        return;
    }
    m_busy = true;
    m_calc.restoreCommittedState();
    m_calc.recalcMethod2();
    m_calc.commitMeth2Results();
    m_busy = false;
    if (out)
        *out = m_calc.publishedMeth2Results();
    emit SignalMeth2Recalculated();
    runPending();
}

void ConsProcPluginInstance::recalculateMethod2(Meth2Results *out)
{
    recalcMethod2(out);
}

void ConsProcPluginInstance::showMethod1Window(QWidget *parent)
{
    m_calc.resetAll();
    // The pointer becomes null when the window's parent deletes it, and the next show then makes a
    // new one. The parent given here counts only when a window is made.
    if (!m_meth1Window)
        m_meth1Window = new Meth1Dialog(&m_calc, parent);
    // Connected at each show, because onOnlineWindowClosed takes the connection away when the
    // window closes.
    connect(m_meth1Window, SIGNAL(SignalWindowClosed()), this, SLOT(onOnlineWindowClosed()));
    m_meth1Window->setOnlineMode();
    m_meth1Window->show();
    // Set before updatePlot, so that the plot is drawn with automatic bounds and the recognised
    // line.
    m_calc.setAbLimitValtype(LimitAuto);
    m_calc.setAbMethod(LineRecognition);
    m_meth1Window->updatePlot();
}

bool ConsProcPluginInstance::refreshMethod1Window()
{
    if (!m_meth1Window)
        return false;
    // The plot is updated first and the working values and choices are committed after it, also
    // when the window is hidden. False tells the caller that there is no window or that it cannot
    // be seen.
    m_meth1Window->updatePlot();
    m_calc.commitInternalData();
    m_calc.commitUserChoice();
    return m_meth1Window->isVisible();
}

void ConsProcPluginInstance::showMethod2Window(QWidget *parent)
{
    m_calc.resetAll();
    if (!m_meth2Window)
        m_meth2Window = new Meth2Dialog(&m_calc, parent);
    m_meth2Window->setOnlineMode();
    m_meth2Window->show();
    m_meth2Window->updatePlot();
}

bool ConsProcPluginInstance::refreshMethod2Window()
{
    if (!m_meth2Window)
        return false;
    m_meth2Window->updatePlot();
    m_calc.commitInternalData();
    m_calc.commitUserChoice();
    return m_meth2Window->isVisible();
}

Meth1Results ConsProcPluginInstance::method1Results()
{
    return m_calc.publishedMeth1Results();
}

void ConsProcPluginInstance::execDataDialog()
{
    ReadSaveDataDialog dialog(&m_calc);
    Dialogs::exec(&dialog);
}

void ConsProcPluginInstance::execSaveDialog()
{
    ReadSaveDataDialog dialog(&m_calc);
    dialog.setSaveMode();
    Dialogs::exec(&dialog);
}

void ConsProcPluginInstance::execReadDialog()
{
    ReadSaveDataDialog dialog(&m_calc);
    dialog.setReadMode();
    Dialogs::exec(&dialog);
}

// All five groups, through a dialog that is never shown: only a failure is
// reported, by its warning box.
void ConsProcPluginInstance::saveToFile(QString fileName)
{
    // The save mode is set before the slot is called directly with the file name, since no one
    // picks it in the dialog.
    ReadSaveDataDialog dialog(&m_calc);
    dialog.setSaveMode();
    dialog.SlotSaveData(fileName);
}

void ConsProcPluginInstance::loadFromFile(QString fileName)
{
    ReadSaveDataDialog dialog(&m_calc);
    dialog.setReadMode();
    dialog.SlotReadData(fileName);
}

int ConsProcPluginInstance::reservedOperation(void *)
{
    return 0;
}

QWidget *ConsProcPluginInstance::method1Window()
{
    // Null before the first show and after the window has been deleted.
    return m_meth1Window;
}

QWidget *ConsProcPluginInstance::method2Window()
{
    return m_meth2Window;
}

QWidget *ConsProcPluginInstance::createMethod1Widget(QWidget *parent)
{
    m_calc.resetData();
    auto *widget = new Meth1OnlineWidget(&m_calc, parent);
    m_calc.setAbLimitValtype(LimitAuto);
    m_calc.setAbMethod(LinePolynomial);
    widget->setOnlineMode();
    widget->updatePlot();
    connect(this, SIGNAL(SignalMeth1Recalculated()), widget, SLOT(Redraw()));
    // The widget's own recalculations are reported by the same route as the instance's. Qt drops
    // both connections when the widget is deleted.
    connect(widget, SIGNAL(SignalT100Recalculated()), this, SLOT(onT100Recalculated()));
    return widget;
}

void ConsProcPluginInstance::redrawMethod1Widget(QWidget *widget)
{
    // A null pointer or a widget of another class fails the cast and is ignored.
    if (auto *method1 = qobject_cast<Meth1OnlineWidget *>(widget))
        method1->Redraw();
}

QWidget *ConsProcPluginInstance::createMethod2Widget(QWidget *parent)
{
    m_calc.resetData();
    auto *widget = new Meth2OnlineWidget(&m_calc, parent);
    m_calc.setC1LimitValtype(LimitAuto);
    m_calc.setC1Method(LinePolynomial);
    m_calc.setC2LimitValtype(LimitAuto);
    m_calc.setC2Method(LinePolynomial);
    widget->setOnlineMode();
    widget->updatePlot();
    connect(this, SIGNAL(SignalMeth2Recalculated()), widget, SLOT(Redraw()));
    return widget;
}

void ConsProcPluginInstance::redrawMethod2Widget(QWidget *widget)
{
    if (auto *method2 = qobject_cast<Meth2OnlineWidget *>(widget))
        method2->Redraw();
}

// The online processing: automatic bounds and polynomial lines for all three
// lines, committed so that every recalculation starts from them.
QWidget *ConsProcPluginInstance::createCommonWidget(QWidget *parent)
{
    m_calc.resetData();
    auto *widget = new CommonOnlineWidget(&m_calc, parent);
    m_calc.setAbLimitValtype(LimitAuto);
    m_calc.setAbMethod(LinePolynomial);
    m_calc.setC1LimitValtype(LimitAuto);
    m_calc.setC1Method(LinePolynomial);
    m_calc.setC2LimitValtype(LimitAuto);
    m_calc.setC2Method(LinePolynomial);
    m_calc.commitUserChoice();
    widget->setOnlineMode();
    widget->updatePlots();
    // The widget shows both methods, so either signal redraws it; addPointAndRecalcAll therefore
    // redraws it at least twice.
    connect(this, SIGNAL(SignalMeth1Recalculated()), widget, SLOT(Redraw()));
    connect(this, SIGNAL(SignalMeth2Recalculated()), widget, SLOT(Redraw()));
    connect(widget, SIGNAL(SignalT100Recalculated()), this, SLOT(onT100Recalculated()));
    return widget;
}

void ConsProcPluginInstance::redrawCommonWidget(QWidget *widget)
{
    if (auto *common = qobject_cast<CommonOnlineWidget *>(widget))
        common->Redraw();
}

void ConsProcPluginInstance::onOnlineWindowClosed()
{
    emit onlineWindowClosed();
    // Checked after the emit, since a receiver may have deleted the window. A window that is kept
    // is connected again by the next show.
    if (m_meth1Window)
        disconnect(m_meth1Window, SIGNAL(SignalWindowClosed()), this, SLOT(onOnlineWindowClosed()));
}

void ConsProcPluginInstance::onT100Recalculated()
{
    // Takes the validity from the published results, so a value that a window has calculated but
    // not committed is not announced as valid.
    emit t100Recalculated(m_calc.publishedMeth1Results().t100Valid);
}
