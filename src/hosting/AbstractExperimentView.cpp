#include "AbstractExperimentView.h"

#include "AbstractExperiment.h"
#include "AbstractExperimentM1.h"
#include "DecoratedPlot.h"
#include "ExperimentControlWidget.h"
#include "Instrument.h"
#include "LogView.h"
#include "ReadoutLabel.h"

#include <QDebug>
#include <QEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Keeps a scroll area as wide as what it holds, and the scroll bar beside
// it, and high enough to show the first step table it holds whole at the
// table's least height (the journal under it gives way), whenever the layout
// or the style of what it holds changes.
class PaneWidth : public QObject
{
public:
    explicit PaneWidth(QScrollArea *area)
        : QObject(area)
        , m_area(area)
    {
        area->widget()->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit()
    {
        QWidget *pane = m_area->widget();
        pane->ensurePolished();
        m_area->setMinimumWidth(pane->minimumSizeHint().width() + m_area->verticalScrollBar()->sizeHint().width());
        m_area->setMinimumHeight(stepTableFoot(pane) + 2 * m_area->frameWidth());
    }

    // How far down the pane its first step table in sight reaches at its
    // least height, with the margin of the box around it; 0 without one.
    static int stepTableFoot(QWidget *pane)
    {
        for (QTableView *table : pane->findChildren<QTableView *>(QStringLiteral("stepView"))) {
            if (!table->isVisibleTo(pane))
                continue;
            int foot = table->mapTo(pane, QPoint(0, 0)).y() + table->minimumHeight();
            for (QWidget *up = table->parentWidget(); up && up != pane; up = up->parentWidget()) {
                if (up->layout())
                    foot += up->layout()->contentsMargins().bottom();
            }
            return foot;
        }
        return 0;
    }

    QScrollArea *m_area;
};

// The column of a panel's programme and its journal. It asks for the width
// the programme wants whole (its step tables' columns side by side, with the
// scroll bar beside them), which a scroll area's own hint caps: the
// splitter gives it that where the tab has room, and the plots beside it the
// rest.
class ProgrammeColumn : public QWidget
{
public:
    explicit ProgrammeColumn(QScrollArea *area)
        : m_area(area)
    {
        setObjectName(QStringLiteral("programmeColumn"));
        // The splitter's share as the form gives the pane.
        setSizePolicy(area->sizePolicy());
    }

    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        if (QWidget *pane = m_area->widget()) {
            const int wanted =
                pane->sizeHint().width() + m_area->verticalScrollBar()->sizeHint().width() + 2 * m_area->frameWidth();
            hint.setWidth(qMax(hint.width(), wanted));
        }
        return hint;
    }

private:
    QScrollArea *m_area;
};

// Shares a panel's width between its programme column and what stands
// beside it whenever the splitter is resized: the other side keeps the width
// it asks for, the programme takes what is left up to the width its step
// tables' columns want, and room beyond both goes to the other side (its
// plots). Where the room is short the programme keeps its least width.
class ColumnShare : public QObject
{
public:
    explicit ColumnShare(QSplitter *splitter)
        : QObject(splitter)
        , m_splitter(splitter)
    {
        splitter->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            share();
        return false;
    }

private:
    void share()
    {
        if (m_splitter->count() != 2)
            return;
        QWidget *column = m_splitter->widget(0);
        QWidget *beside = m_splitter->widget(1);
        const int room = m_splitter->width() - m_splitter->handleWidth();
        if (room <= 0 || column->isHidden() || beside->isHidden())
            return;
        const int least = column->minimumSizeHint().width();
        const int wanted = qMax(least, column->sizeHint().width());
        const int left = qMax(least, qMin(wanted, room - beside->sizeHint().width()));
        m_splitter->setSizes({left, room - left});
    }

    QSplitter *m_splitter;
};

// The pane's journal (the box around its log) taken out of the pane's scroll
// and put under it: the log and its line that gives a message whole stay in
// sight however far the programme above them reaches or is scrolled.
void keepLogUnder(QSplitter *splitter, QScrollArea *area)
{
    QWidget *pane = area->widget();
    auto *log = pane->findChild<LogView *>();
    if (!log || !pane->layout())
        return;
    QWidget *journal = log;
    while (journal->parentWidget() != pane)
        journal = journal->parentWidget();
    pane->layout()->removeWidget(journal);
    auto *column = new ProgrammeColumn(area);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // Put in the pane's place before the pane moves into it (a widget put in
    // with QSplitter::replaceWidget keeps the pane's hiding before the panel is
    // first shown, and stays hidden).
    splitter->insertWidget(splitter->indexOf(area), column);
    layout->addWidget(area, 1);
    layout->addWidget(journal);
    area->show();
    journal->show();
}

} // namespace

AbstractExperimentView::AbstractExperimentView(QJsonObject *experimentDescription, QWidget *parent)
    : QWidget(parent)
    , m_experimentDescription(experimentDescription)
{
}

AbstractExperimentView::AbstractExperimentView(AbstractExperiment *experiment, QJsonObject *experimentDescription,
                                               QWidget *parent)
    : AbstractExperimentView(experimentDescription, parent)
{
    lockWhileRunning(experiment);
}

AbstractExperimentView::AbstractExperimentView(AbstractExperimentM1 *experiment, QJsonObject *experimentDescription,
                                               QWidget *parent)
    : AbstractExperimentView(experimentDescription, parent)
{
    lockWhileRunning(experiment);
}

AbstractExperimentView::~AbstractExperimentView() = default;

void AbstractExperimentView::lockWhileRunning(ExperimentSequencer *experiment)
{
    if (!experiment)
        return;
    connect(experiment, &ExperimentSequencer::started, this, &AbstractExperimentView::lock);
    connect(experiment, &ExperimentSequencer::finished, this, &AbstractExperimentView::unlock);
}

void AbstractExperimentView::followConnection(Instrument *instrument)
{
    if (!instrument)
        return;
    const QPointer<Instrument> watched(instrument);
    const auto endWhenReadAgain = [this, watched] {
        if (m_connectionInterrupted && watched && !watched->isConnectionLost() && watched->awaitFreshReadings())
            showConnectionInterrupted(false);
    };
    connect(instrument, &Instrument::connectionLostChanged, this, [this, endWhenReadAgain](bool lost) {
        if (lost) {
            showConnectionInterrupted(true);
            return;
        }
        // Asked once the experiments have heard of the return too: they poll
        // again and count only what is read from then on.
        QMetaObject::invokeMethod(this, endWhenReadAgain, Qt::QueuedConnection);
    });
    connect(instrument, &Instrument::readingsRefreshed, this, endWhenReadAgain);
    if (instrument->isConnectionLost())
        showConnectionInterrupted(true);
}

void AbstractExperimentView::showConnectionInterrupted(bool interrupted)
{
    if (interrupted && !m_connectionInterrupted) {
        for (DecoratedPlot *plot : findChildren<DecoratedPlot *>())
            plot->breakCurves();
    }
    m_connectionInterrupted = interrupted;
    showRunButtons();
    markReadouts();
}

void AbstractExperimentView::showBoardRestartHold(bool held)
{
    m_restartHeld = held;
    showRunButtons();
    markReadouts();
}

void AbstractExperimentView::takeRecordedZeros()
{
    for (QLabel *label : findChildren<QLabel *>()) {
        if (auto *readout = dynamic_cast<ReadoutLabel *>(label))
            readout->setZeroCurrent(true);
    }
}

void AbstractExperimentView::showRunButtons()
{
    // While the port is away or a board restart holds the test, no step
    // follows and nothing starts: the end alone is offered.
    for (ExperimentControlWidget *control : findChildren<ExperimentControlWidget *>())
        control->setCommunicationInterruptedMode(m_connectionInterrupted || m_restartHeld);
}

void AbstractExperimentView::markReadouts()
{
    const bool current = !m_connectionInterrupted && !m_restartHeld;
    const QString why = m_connectionInterrupted ? ReadoutLabel::staleToolTip() : ReadoutLabel::restartToolTip();
    // A readout is a label without a meta-object of its own.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (auto *readout = dynamic_cast<ReadoutLabel *>(label))
            readout->setCurrent(current, why);
    }
}

#define KORVEN_VIEW_FLAG(getter, setter, field)                                                                        \
    bool AbstractExperimentView::getter()                                                                              \
    {                                                                                                                  \
        QMutexLocker locker(&m_mutex);                                                                                 \
        return field;                                                                                                  \
    }                                                                                                                  \
    void AbstractExperimentView::setter(bool value)                                                                    \
    {                                                                                                                  \
        QMutexLocker locker(&m_mutex);                                                                                 \
        field = value;                                                                                                 \
    }

bool AbstractExperimentView::isRestored()
{
    QMutexLocker locker(&m_mutex);
    return m_restored;
}

void AbstractExperimentView::setRestored(bool value)
{
    {
        QMutexLocker locker(&m_mutex);
        m_restored = value;
    }
    if (value)
        takeRecordedZeros();
}

KORVEN_VIEW_FLAG(restoreStateError, setRestoreStateError, m_restoreStateError)
KORVEN_VIEW_FLAG(restoreStateErrorSecond, setRestoreStateErrorSecond, m_restoreStateErrorSecond)
KORVEN_VIEW_FLAG(templateError, setTemplateError, m_templateError)
KORVEN_VIEW_FLAG(templateErrorSecond, setTemplateErrorSecond, m_templateErrorSecond)

#undef KORVEN_VIEW_FLAG

void AbstractExperimentView::setAutoStart(bool on)
{
    QMutexLocker locker(&m_mutex);
    m_autoStart = on;
    if (on)
        QTimer::singleShot(AutoStartDelayMs, Qt::PreciseTimer, this, &AbstractExperimentView::autoStartRequsted);
}

void AbstractExperimentView::setControlsLocked(bool)
{
}

void AbstractExperimentView::checkChamberType()
{
}

void AbstractExperimentView::enableExperimentUI()
{
}

void AbstractExperimentView::disableExperimentUI()
{
}

void AbstractExperimentView::clearExperimentSettings()
{
}

void AbstractExperimentView::getExperimentSettings(QString)
{
}

void AbstractExperimentView::setExperimentSettings(QString)
{
    clearExperimentSettings();
}

void AbstractExperimentView::onExperimentStart()
{
    qDebug() << Q_FUNC_INFO;
}

void AbstractExperimentView::onExperimentFinished()
{
    qDebug() << Q_FUNC_INFO;
}

void AbstractExperimentView::onEmergencyStop()
{
    qDebug() << Q_FUNC_INFO;
}

void AbstractExperimentView::onExperimentReset()
{
    qDebug() << Q_FUNC_INFO;
}

void AbstractExperimentView::onSpecimenReset(Specimen *)
{
    qDebug() << Q_FUNC_INFO;
}

ExperimentManager::Experiment AbstractExperimentView::getExperimentStatus()
{
    QMutexLocker locker(&m_mutex);
    return ExperimentManager::Experiment();
}

void AbstractExperimentView::setRestoredState(ExperimentManager::Experiment *)
{
    qDebug() << Q_FUNC_INFO;
    QMutexLocker locker(&m_mutex);
    m_restored = true;
}

void AbstractExperimentView::saveCurrentData()
{
}

void AbstractExperimentView::onReconnectionEvent(int)
{
    qDebug() << Q_FUNC_INFO;
}

void AbstractExperimentView::lock()
{
    setControlsLocked(true);
}

void AbstractExperimentView::unlock()
{
    setControlsLocked(false);
}

bool AbstractExperimentView::offersNewTest() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&AbstractExperimentView::newTestRequested));
}

void AbstractExperimentView::fitProgrammeWidth(QSplitter *splitter)
{
    auto *area = qobject_cast<QScrollArea *>(splitter->widget(0));
    Q_ASSERT(area && area->widget());
    new PaneWidth(area);
    keepLogUnder(splitter, area);
    new ColumnShare(splitter);
}
