#include "PanelBox.h"

#include "AbstractExperimentView.h"
#include "DecoratedPlot.h"
#include "ExperimentControlWidget.h"
#include "ExperimentRegistry.h"
#include "ExperimentChain.h"
#include "Instrument.h"
#include "InstrumentGuard.h"
#include "Logger.h"
#include "ReadoutLabel.h"
#include "RestartWatch.h"
#include "ScreenRoom.h"

#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace PanelBox {

namespace {

// The place on the screen of what of `widget` is in sight, or an empty one.
QRect shownRect(const QWidget *widget)
{
    if (!widget->isVisible())
        return QRect();
    const QRect shown = widget->visibleRegion().boundingRect();
    return shown.isEmpty() ? QRect() : QRect(widget->mapToGlobal(shown.topLeft()), shown.size());
}

// Where a box of the panel stands: clear of what the operator watches and
// presses there (the readouts, the run rows) and of the panel's other boxes,
// over the largest plot in sight where it fits there, else in a corner of the
// window, the foot first. A window manager would let the operator move a box
// that hides them; a bare display, as a panel computer may have, does not.
void place(QMessageBox *box, QWidget *panel)
{
    QWidget *window = panel->window();
    const QScreen *screen = window->screen();
    const QRect room = screen ? window->frameGeometry().intersected(screen->availableGeometry())
                              : window->frameGeometry();
    QList<QRect> clear;
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        // A readout is a label of its own kind, known to no meta-object.
        if (dynamic_cast<ReadoutLabel *>(label))
            clear << shownRect(label);
    }
    for (ExperimentControlWidget *row : panel->findChildren<ExperimentControlWidget *>())
        clear << shownRect(row);
    for (QMessageBox *other : panel->findChildren<QMessageBox *>()) {
        if (other != box && other->isVisible())
            clear << other->frameGeometry();
    }
    QList<QRect> plots;
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        const QRect shown = shownRect(plot);
        if (!shown.isEmpty())
            plots << shown;
    }
    std::sort(plots.begin(), plots.end(), [](const QRect &a, const QRect &b) {
        return a.width() * a.height() > b.width() * b.height();
    });

    QRect frame = box->frameGeometry();
    // A box just shown has no frame yet: the window manager adds it (its
    // title bar above the box) once it maps the box. Until then the box is
    // taken to get the frame the main window has, so that the box with its
    // frame stays on the screen.
    if (frame == box->geometry()) {
        const QRect windowFrame = window->frameGeometry();
        const QRect windowInner = window->geometry();
        frame = frame.marginsAdded(QMargins(windowInner.left() - windowFrame.left(),
                                            windowInner.top() - windowFrame.top(),
                                            windowFrame.right() - windowInner.right(),
                                            windowFrame.bottom() - windowInner.bottom()));
    }
    QList<QRect> places;
    for (const QRect &plot : plots) {
        frame.moveCenter(plot.center());
        places << frame;
    }
    const QSize size = frame.size();
    const int left = room.left();
    const int right = room.right() - size.width() + 1;
    const int top = room.top();
    const int bottom = room.bottom() - size.height() + 1;
    for (const QPoint corner : {QPoint(right, bottom), QPoint(left, bottom), QPoint(right, top), QPoint(left, top)})
        places << QRect(corner, size);
    const auto hides = [&clear](const QRect &place) {
        return std::any_of(clear.cbegin(), clear.cend(), [&place](const QRect &kept) { return place.intersects(kept); });
    };
    const auto chosen = std::find_if(places.cbegin(), places.cend(), [&](const QRect &place) {
        return room.contains(place) && !hides(place);
    });
    // None clear: the window's lower right corner.
    QRect target = chosen != places.cend() ? *chosen : places.at(plots.size());
    // A box larger than the window stays on the screen.
    if (screen) {
        const QRect available = screen->availableGeometry();
        target.moveLeft(std::max(available.left(), std::min(target.left(), available.right() - target.width() + 1)));
        target.moveTop(std::max(available.top(), std::min(target.top(), available.bottom() - target.height() + 1)));
    }
    // A window's position is its frame's.
    box->move(target.topLeft());
}

// Places the box once more when the window manager has framed it: its frame
// is known then, and the box goes where it fits with it.
class FramePlacer : public QObject
{
public:
    FramePlacer(QMessageBox *box, QWidget *panel)
        : QObject(box)
        , m_box(box)
        , m_panel(panel)
    {
        box->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            && m_box->frameGeometry() != m_box->geometry()) {
            m_box->removeEventFilter(this);
            deleteLater();
            if (m_panel)
                place(m_box, m_panel);
        }
        return false;
    }

private:
    QMessageBox *m_box;
    QPointer<QWidget> m_panel;
};

QMessageBox *show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                  const QString &instrument = QString(), const QString &details = QString())
{
    if (instrument.isEmpty())
        qInfo().noquote() << "[PanelBox]" << title << ":" << text;
    else
        qInfo().noquote() << instrument << "[PanelBox]" << title << ":" << text
                          << QString(details).replace(QLatin1Char('\n'), QLatin1String("; "));
    // An instrument's box says whose it is: "<instrument>: <title>".
    const QString caption = instrument.isEmpty() ? title : instrument + QStringLiteral(": ") + title;
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The title names the instrument and what failed: whole in its bar.
    ScreenRoom::fitTitle(box);
    box->show();
    if (parent) {
        place(box, parent);
        new FramePlacer(box, parent);
    }
    return box;
}

// Shows its box at the first showing of the panel it watches, then goes.
class ShowWatch : public QObject
{
public:
    ShowWatch(QWidget *panel, const QString &title, const QString &text)
        : QObject(panel)
        , m_panel(panel)
        , m_title(title)
        , m_text(text)
    {
        panel->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::Show) {
            m_panel->removeEventFilter(this);
            // After the panel's own showing is done.
            QTimer::singleShot(0, m_panel, [panel = m_panel, title = m_title, text = m_text] {
                warning(panel, title, text);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_panel;
    QString m_title;
    QString m_text;
};

} // namespace

void warningWhenShown(QWidget *panel, const QString &title, const QString &text)
{
    if (panel->isVisible())
        warning(panel, title, text);
    else
        new ShowWatch(panel, title, text);
}

QMessageBox *warning(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Warning, parent, title, text);
}

QMessageBox *information(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Information, parent, title, text);
}

void followWriteFaults(QWidget *panel, Logger *logger)
{
    if (!panel || !logger)
        return;
    QObject::connect(logger, &Logger::writeFault, panel, [panel](const QString &message) {
        warning(panel, QObject::tr("Запись на диск"), message);
    });
}

QMessageBox *instrumentWarning(QWidget *parent, const QString &instrument, const QString &title, const QString &text,
                               const QString &details)
{
    return show(QMessageBox::Warning, parent, title, text, instrument, details);
}

void followBoardRestart(QWidget *panel, RestartWatch *watch)
{
    if (!panel || !watch)
        return;
    const QPointer<RestartWatch> watched(watch);
    // The readouts count from zeros the board lost: marked as not current while the test is held.
    if (auto *view = qobject_cast<AbstractExperimentView *>(panel))
        QObject::connect(watch, &RestartWatch::released, view, [view] { view->showBoardRestartHold(false); });
    QObject::connect(watch, &RestartWatch::held, panel, [panel, watched] {
        if (!watched || !watched->isHeld())
            return;
        if (auto *view = qobject_cast<AbstractExperimentView *>(panel))
            view->showBoardRestartHold(true);
        const QString lost = watched->losses().join(QStringLiteral("; "));
        for (ExperimentChain *chain : watched->heldChains()) {
            if (Logger *logger = chain->logger())
                logger->warning(QObject::tr("Контроллер прибора перезапустился во время испытания, испытание "
                                            "приостановлено, приводы остановлены. Утрачено: %1.")
                                    .arg(lost));
        }
        QMessageBox *box = instrumentWarning(
            panel, watched->instrument() ? watched->instrument()->name() : QString(), QObject::tr("перезапуск контроллера"),
            QObject::tr("Контроллер прибора перезапустился во время испытания. Утрачено: %1.").arg(lost),
            QObject::tr("Испытание остается приостановленным до нажатия «Завершить»: регуляторам ничего не "
                        "отправляется, образец остается как есть."));
        box->setStandardButtons(QMessageBox::NoButton);
        QPushButton *end = box->addButton(QObject::tr("Завершить"), QMessageBox::RejectRole);
        end->setObjectName(QStringLiteral("btnRestartEnd"));
        // Its own button may have changed its size.
        place(box, panel);
        QObject::connect(end, &QPushButton::clicked, watched, &RestartWatch::end);
    });
}

namespace {

// The experiment's own objects of a kind, those of the sequencers it holds and
// those of the stages the panel runs by itself (the automatic triaxial test's).
template <typename T>
QList<T *> panelObjects(QWidget *panel, QObject *experiment)
{
    QList<T *> found = experiment->findChildren<T *>();
    for (T *object : panel->findChildren<T *>()) {
        if (!found.contains(object))
            found << object;
    }
    return found;
}

} // namespace

void followBoardRestarts(QWidget *panel, QObject *experiment)
{
    if (!panel || !experiment)
        return;
    for (RestartWatch *watch : panelObjects<RestartWatch>(panel, experiment))
        followBoardRestart(panel, watch);
}

void followRefusedStops(QWidget *panel, QObject *experiment)
{
    if (!panel || !experiment)
        return;
    for (InstrumentGuard *guard : panelObjects<InstrumentGuard>(panel, experiment)) {
        QObject::connect(guard, &InstrumentGuard::stopRefused, panel, [panel, guard](const QString &text) {
            const Instrument *instrument = guard->instrument();
            QMessageBox *box = instrumentWarning(panel, instrument ? instrument->name() : QString(),
                                                 QObject::tr("привод не остановлен"), text,
                                                 QObject::tr("Испытание продолжается, пока привод не остановлен."));
            box->setObjectName(QStringLiteral("boxStopRefused"));
        });
        // The drives stand: the boxes saying they move go.
        QObject::connect(guard, &InstrumentGuard::refusedStopTaken, panel, [panel] {
            for (QMessageBox *box : panel->findChildren<QMessageBox *>(QStringLiteral("boxStopRefused")))
                box->close();
        });
    }
}

void followFailures(QWidget *panel, QObject *experiment)
{
    if (!panel || !experiment)
        return;
    for (InstrumentGuard *guard : panelObjects<InstrumentGuard>(panel, experiment)) {
        QObject::connect(guard, &InstrumentGuard::runFailed, panel, [panel, guard](const QString &reason,
                                                                                    const QString &run) {
            const Instrument *instrument = guard->instrument();
            const QString ended = ExperimentChain::failedEndText();
            // "<instrument>: испытание прервано", with the frame of a double test.
            const QString title = run.isEmpty() ? QObject::tr("испытание прервано")
                                                : QObject::tr("испытание прервано (%1)").arg(run);
            QMessageBox *box = instrumentWarning(panel, instrument ? instrument->name() : QString(), title,
                                                 reason.isEmpty() ? ended : reason,
                                                 reason.isEmpty() ? QString() : ended);
            box->setObjectName(QStringLiteral("boxRunFailed"));
        });
    }
}

void followFinishing(QWidget *panel, QObject *experiment)
{
    auto *view = qobject_cast<AbstractExperimentView *>(panel);
    if (!view || !experiment)
        return;
    for (InstrumentGuard *guard : panelObjects<InstrumentGuard>(panel, experiment))
        QObject::connect(guard, &InstrumentGuard::runFinishing, view, [view] { view->writeRecord(); });
}

void registerPanelDuty()
{
    ExperimentRegistry::setPanelDuty([](const ExperimentRegistry::Built &built) {
        followBoardRestarts(built.view, built.experiment);
        followRefusedStops(built.view, built.experiment);
        followFailures(built.view, built.experiment);
        followFinishing(built.view, built.experiment);
    });
}

} // namespace PanelBox
