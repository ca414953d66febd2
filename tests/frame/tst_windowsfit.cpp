// Every window and dialog of the program, opened the way the operator opens
// it, on a screen of 1280 by 900 and on one of 1024 by 768 (the frame buffer
// platform of Qt's VNC server, which takes the screen's size as an option;
// the offscreen platform of Qt 5.15 has a screen of 800 by 600 only): each
// lies whole on the screen, nothing in it is squeezed below its least size,
// and what is taller than the screen scrolls, its last control within reach.
// Every test panel the simulated instruments of the run command offer is
// looked at idle, running, with a consolidation step's results where it
// shows them, and ended, its run buttons and readouts in sight: started once
// on the larger screen, the main window resized to the smaller one and back
// for each look. An ended panel's journal gives a failure's message of
// several lines whole on its line under the table, which scrolls to the rest
// of a longer one. The shear
// panel's refusal with a long list of faults shows every fault.
//
// Run without KORVEN_TEST_SCREEN, the program runs itself once per screen.
// With KORVEN_SHOT_DIR it saves the whole screen at every window it looks at.

#include "AbstractShearExperiment.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "ApplicationDir.h"
#include "ClientManager.h"
#include "CompressionViews.h"
#include "ConsProcCalc.h"
#include "DecoratedPlot.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentControlWidget.h"
#include "ExperimentMenu.h"
#include "ExperimentType.h"
#include "FastTestClock.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentGrid.h"
#include "InstrumentManager.h"
#include "InstrumentModel.h"
#include "InstrumentTestTools.h"
#include "LogModel.h"
#include "LogView.h"
#include "PanelBox.h"
#include "ReadoutLabel.h"
#include "ShearViews.h"
#include "SimulatorFixture.h"
#include "TriaxialViews.h"
#include "Dialogs.h"
#include "FramePrompts.h"
#include "HelpManager.h"
#include "HelpTipDialog.h"
#include "InstrumentConfig.h"
#include "MainWindowRig.h"
#include "Meth1Dialog.h"
#include "Meth2Dialog.h"
#include "OperationRig.h"
#include "ReadSaveDataDialog.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "SimulatedInstrument.h"
#include "SimpleSpecimenEditor.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"
#include "SpecimenViewer.h"
#include "StaticLoadingOperation.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "TestSupport.h"
#include "StepCells.h"
#include "WrapCheckBox.h"

#include <QHash>
#include <QAction>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMetaEnum>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWizard>
#include <QTextDocumentFragment>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using namespace MainWindowRig;
using TestSupport::SimulatorFixture;

namespace {

const char *const ScreenVariable = "KORVEN_TEST_SCREEN";
const char *const ShotVariable = "KORVEN_SHOT_DIR";
// A failure of a triaxial stage as its journal gives it: its reason on lines
// of their own, long enough to wrap in a narrow column.
const QString LongMessage = QStringLiteral(
    "Установка всестороннего давления 300 кПа: волюмометр всестороннего давления не принимает давление 300 кПа: "
    "не более 200 кПа.\nОстановлены: силовая рама, волюмометр всестороннего давления.\nДанные испытания сохранены "
    "в файле до момента остановки.\nОперация завершилась с ошибкой. Испытание прервано.");
// The lines the journal's whole message shows at least without scrolling.
constexpr int WholeMessageLines = 4;
const QStringList Screens{QStringLiteral("1280x900"), QStringLiteral("1024x768")};
// The instruments the run command simulates (scripts/run.sh): their models
// and chamber types (the odometer, 2; none given: the model's own).
struct RunInstrument
{
    int model;
    int chamber;
};
const RunInstrument RunInstruments[] = {{4, 2}, {5, 2}, {6, -1}, {13, -1}};
// How many times faster than real time a consolidating specimen settles.
constexpr double ResultsRate = 10.0;
// The time scale of the consolidation of the triaxial cell's specimen,
// seconds of the test's time (90 % after 0.848 of it). A row waits until the
// instrument has read every value again, which it does once a second of real
// time: the cell's rows come ten seconds of the test's time apart, and a
// pressure that took a poll longer to arrive drops the readings of its
// approach. The square-root construction draws its line through at least
// five readings of the straight start (to about 60 % of the consolidation):
// a t90 of about 7 min leaves some ten of them there however the scans fall;
// one of 1.7 min left four or five, under load often too few for a result.
constexpr int ResultsConsolidationSeconds = 480;
// The height a window manager's title bar and frame take from the screen
// above a window (the platform of the test draws none: a window it shows
// with the screen's whole height would reach past the screen's top under
// one).
constexpr int WindowTitle = 24;
// The least steps a step table shows in sight below its header.
constexpr int ShownSteps = 3;
// The buttons of a panel's run row, each in sight where it is shown: start,
// next step, end; after the end the reset and the way back to the menu.
const char *const RunButtons[] = {"btnLeftStart", "btnMiddleNext", "btnRightStop", "btnTouchRedNull",
                                  "btnTouchBlueBack"};

// The part of the screen the windows are looked at in: the whole screen,
// or a smaller one in its corner (a test panel, started once, is looked at
// on both screens by resizing the main window between the looks).
QRect g_room;

QRect available()
{
    return g_room.isValid() ? g_room : QGuiApplication::primaryScreen()->availableGeometry();
}

QString roomName()
{
    const QSize size = available().size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The top-level windows shown now, of the type W.
template <typename W = QWidget>
QList<W *> shownWindows()
{
    QList<W *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<W *>(widget); window && window->isVisible())
            result << window;
    }
    return result;
}

// The whole screen as the operator sees it, for a look by eye.
void saveScreen()
{
    const QString folder = qEnvironmentVariable(ShotVariable);
    if (folder.isEmpty())
        return;
    QTest::qWait(300);
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += '-' + QString::fromLatin1(QTest::currentDataTag());
    static int shots = 0;
    name = QStringLiteral("%1-%2-%3").arg(++shots, 3, 10, QLatin1Char('0')).arg(name.replace(' ', '_'), roomName());
    const QRect room = available();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, room.x(), room.y(), room.width(), room.height())
        .save(QStringLiteral("%1/%2.png").arg(folder, name));
}

// Why the window does not fit the screen, or an empty text.
QString misfit(QWidget *window)
{
    saveScreen();
    const QString name = window->metaObject()->className() + QStringLiteral(" \"") + window->windowTitle()
                         + QStringLiteral("\"");
    const QRect frame = window->frameGeometry();
    const QRect screen = available();
    if (!screen.contains(frame))
        return QStringLiteral("%1 at %2,%3 %4x%5 leaves the screen %6x%7")
            .arg(name)
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(screen.width())
            .arg(screen.height());
    // Under a window manager the frame's title bar comes on top (of a
    // window it does not fit to the screen itself, as it does a maximized one).
    const int title = frame == window->geometry() && !window->isMaximized() ? WindowTitle : 0;
    if (frame.height() + title > screen.height())
        return QStringLiteral("%1 is %2 px high, with a title bar of %3 px taller than the screen's %4")
            .arg(name)
            .arg(frame.height())
            .arg(title)
            .arg(screen.height());
    const QSize least = window->minimumSizeHint();
    if (window->layout() && (window->width() < least.width() || window->height() < least.height()))
        return QStringLiteral("%1 is %2x%3, less than its contents' %4x%5")
            .arg(name)
            .arg(window->width())
            .arg(window->height())
            .arg(least.width())
            .arg(least.height());
    return QString();
}

// Whether the widget can be brought into sight: it lies in the window's
// visible part, or a scroll area around it scrolls to it.
bool reachable(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    }
    QCoreApplication::processEvents();
    const QRect inWindow(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return !widget->visibleRegion().isEmpty() && widget->window()->rect().contains(inWindow.bottomLeft());
}

// The part of the widget its window shows: its rectangle less what the
// widgets around it (scrolled panes, tab pages) cut off.
QRect inSight(QWidget *widget)
{
    QRect seen = widget->rect();
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        seen &= QRect(widget->mapFrom(up, QPoint(0, 0)), up->size());
        if (up->isWindow())
            break;
    }
    return seen;
}

// What of the controls the operator reads and presses is cut: a push button
// or a choice box narrower than its text needs, a choice box whose text runs
// into its arrow, a plot not whole in sight. (Whether a control lies in the
// tab's width the panel's own width tells; a scrolled pane may hide a part.)
QStringList controlFaults(QWidget *panel)
{
    QStringList faults;
    // A control folded away (a box closed to no height) shows nothing to cut.
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        if (!button->isVisible() || button->text().isEmpty() || inSight(button).isEmpty())
            continue;
        if (button->width() < button->sizeHint().width())
            faults << QStringLiteral("\"%1\" is %2 px wide, its text needs %3")
                          .arg(button->text())
                          .arg(button->width())
                          .arg(button->sizeHint().width());
    }
    // The text of each choice keeps its padding on either side clear of the
    // arrow: the box shows whichever the operator picks whole, the ones that
    // differ only at their end too.
    constexpr int TextPadding = 4;
    for (QComboBox *combo : panel->findChildren<QComboBox *>()) {
        if (!combo->isVisible() || combo->isEditable() || inSight(combo).isEmpty())
            continue;
        if (combo->width() < combo->sizeHint().width())
            faults << QStringLiteral("%1 is %2 px wide, its choices need %3")
                          .arg(combo->objectName())
                          .arg(combo->width())
                          .arg(combo->sizeHint().width());
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 2 * TextPadding;
            if (arrow.left() - field.left() < needed)
                faults << QStringLiteral("%1 \"%2\" needs %3 px before the arrow, has %4")
                              .arg(combo->objectName(), combo->itemText(i))
                              .arg(needed)
                              .arg(arrow.left() - field.left());
        }
    }
    // A plot and its axes (their titles) are whole in sight.
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        if (!plot->isVisible())
            continue;
        if (inSight(plot) != plot->rect())
            faults << QStringLiteral("a plot %1x%2 shows %3x%4 in sight")
                          .arg(plot->width())
                          .arg(plot->height())
                          .arg(inSight(plot).width())
                          .arg(inSight(plot).height());
        for (QWidget *axis : plot->findChildren<QWidget *>()) {
            if (!axis->inherits("QwtScaleWidget") || !axis->isVisible())
                continue;
            if (inSight(axis) != axis->rect())
                faults << QStringLiteral("a plot's axis %1x%2 shows %3x%4 in sight")
                              .arg(axis->width())
                              .arg(axis->height())
                              .arg(inSight(axis).width())
                              .arg(inSight(axis).height());
        }
    }
    return faults;
}

// The size each window has as it is first shown.
struct FirstShown : QObject
{
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(object);
        if (event->type() == QEvent::Show && window && window->isWindow() && !sizes.contains(window))
            sizes.insert(window, window->frameGeometry().size());
        return false;
    }
    QHash<QWidget *, QSize> sizes;
};

// The child of that name the operator sees, or null.
template <typename W>
W *visibleChild(QWidget *parent, const QString &name)
{
    for (W *child : parent->findChildren<W *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// The scroll area a test panel lies in within its instrument's tab.
QScrollArea *panelArea(QWidget *panel)
{
    for (QWidget *up = panel->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up))
            return area;
    }
    return nullptr;
}

// What of the panel the operator cannot see or use in the tab as it opens,
// without scrolling: the panel is no wider than its tab, its run buttons and
// readouts lie whole in sight, and no wrapped text is cut.
QStringList panelFaults(QWidget *panel, bool runRow = true, bool running = false)
{
    QStringList faults;
    QScrollArea *area = panelArea(panel);
    if (!area)
        return {QStringLiteral("the panel is in no scroll area")};
    QWidget *sight = area->viewport();
    if (area->horizontalScrollBar()->isVisible())
        faults << QStringLiteral("the tab scrolls sideways");
    const int least = panel->minimumSizeHint().width();
    if (least > sight->width())
        faults << QStringLiteral("the panel needs %1 px across, its tab shows %2").arg(least).arg(sight->width());
    const auto outOfSight = [&](QWidget *widget, const QString &what) {
        const QRect place(widget->mapTo(sight, QPoint(0, 0)), widget->size());
        if (!sight->rect().contains(place))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 is not whole in the tab's %6x%7")
                          .arg(what)
                          .arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height())
                          .arg(sight->width())
                          .arg(sight->height());
    };
    int buttons = 0;
    for (ExperimentControlWidget *control : panel->findChildren<ExperimentControlWidget *>()) {
        for (const char *name : RunButtons) {
            auto *run = control->findChild<QPushButton *>(QLatin1String(name));
            if (run && run->isVisible()) {
                ++buttons;
                outOfSight(run, QStringLiteral("\"%1\"").arg(run->text()));
            }
        }
    }
    if (runRow && buttons == 0)
        faults << QStringLiteral("no run button is shown");
    // The journal's line that gives a message whole is in sight, in the tab
    // and in any scrolled pane of the panel it lies in; its text is whole in
    // it, or the line scrolls to the rest.
    for (LogView *log : panel->findChildren<LogView *>()) {
        auto *text = log->findChild<QLabel *>(QStringLiteral("lblMessage"));
        auto *line = log->findChild<QScrollArea *>(QStringLiteral("scrollMessage"));
        if (!log->isVisible() || !text || !line || !line->isVisible())
            continue;
        outOfSight(line, QStringLiteral("the journal's whole message"));
        for (QWidget *up = line->parentWidget(); up && up != panel; up = up->parentWidget()) {
            auto *pane = qobject_cast<QScrollArea *>(up);
            if (!pane)
                continue;
            const QRect place(line->mapTo(pane->viewport(), QPoint(0, 0)), line->size());
            if (!pane->viewport()->rect().contains(place))
                faults << QStringLiteral("the journal's whole message at %1,%2 %3x%4 is not whole in its pane's %5x%6")
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height())
                              .arg(pane->viewport()->width())
                              .arg(pane->viewport()->height());
        }
        const int needed = text->heightForWidth(text->width());
        if (text->height() < needed || text->width() > line->viewport()->width())
            faults << QStringLiteral("the journal's whole message is %1x%2 in a line %3 px wide, its text needs %4 px "
                                     "high")
                          .arg(text->width())
                          .arg(text->height())
                          .arg(line->viewport()->width())
                          .arg(needed);
        const bool scrolls = line->verticalScrollBar()->isVisible();
        if (text->height() > line->viewport()->height() && !scrolls)
            faults << QStringLiteral("the journal's whole message needs %1 px, its line shows %2 and does not scroll")
                          .arg(text->height())
                          .arg(line->viewport()->height());
        // Up to a few lines the line shows its text without scrolling.
        if (scrolls && line->viewport()->height() < WholeMessageLines * text->fontMetrics().lineSpacing())
            faults << QStringLiteral("the journal's whole message scrolls in a line %1 px high, less than %2 lines")
                          .arg(line->viewport()->height())
                          .arg(WholeMessageLines);
    }
    // A readout is a label of its own kind, known to no meta-object.
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (!dynamic_cast<ReadoutLabel *>(label) || !label->isVisible())
            continue;
        outOfSight(label, QStringLiteral("the readout %1").arg(label->objectName()));
        if (label->width() < label->minimumSizeHint().width())
            faults << QStringLiteral("the readout %1 is %2 px wide, its text needs %3")
                          .arg(label->objectName())
                          .arg(label->width())
                          .arg(label->minimumSizeHint().width());
    }
    // A step table shows its header and two rows; a button is not lower than
    // its text.
    // A step table shows its header and three rows; the first of a
    // scrolled pane (the programme that runs first) shows them in sight, and
    // while it runs its current row (the running step) is whole among them.
    QSet<QScrollArea *> panes;
    for (QTableView *table : panel->findChildren<QTableView *>(QStringLiteral("stepView"))) {
        if (!table->isVisible())
            continue;
        QScrollArea *pane = nullptr;
        for (QWidget *up = table->parentWidget(); up && !pane; up = up->parentWidget())
            pane = qobject_cast<QScrollArea *>(up);
        const bool first = !panes.contains(pane);
        panes << pane;
        const int least = table->horizontalHeader()->height() + ShownSteps * table->verticalHeader()->defaultSectionSize();
        if (table->height() < least)
            faults << QStringLiteral("a step table is %1 px high, its header and %2 rows need %3")
                          .arg(table->height())
                          .arg(ShownSteps)
                          .arg(least);
        const QRect rows = inSight(table->viewport());
        if (first && rows.height() < ShownSteps * table->verticalHeader()->defaultSectionSize())
            faults << QStringLiteral("a step table shows %1 px of its rows in sight, %2 rows need %3")
                          .arg(rows.height())
                          .arg(ShownSteps)
                          .arg(ShownSteps * table->verticalHeader()->defaultSectionSize());
        const QModelIndex current = table->currentIndex();
        const QRect row = table->visualRect(current);
        if (first && running && current.isValid() && (row.top() < rows.top() || row.bottom() > rows.bottom()))
            faults << QStringLiteral("the step table's row %1 is not in sight").arg(current.row() + 1);
    }
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        if (button->isVisible() && !button->text().isEmpty() && button->height() < button->minimumSizeHint().height())
            faults << QStringLiteral("\"%1\" is %2 px high, its text needs %3")
                          .arg(button->text())
                          .arg(button->height())
                          .arg(button->minimumSizeHint().height());
    }
    // A plot has room for its curves beside its axes' titles and ticks.
    constexpr int PlotLeast = 240;
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        if (!plot->isVisible())
            continue;
        if (plot->height() < PlotLeast)
            faults << QStringLiteral("a plot is %1 px high, less than %2").arg(plot->height()).arg(PlotLeast);
        // Its axes' titles and ticks whole.
        outOfSight(plot, QStringLiteral("a plot"));
    }
    for (WrapCheckBox *box : panel->findChildren<WrapCheckBox *>()) {
        if (box->isVisible() && box->height() < box->heightForWidth(box->width()))
            faults << QStringLiteral("\"%1\" is %2 px high, its lines need %3")
                          .arg(box->text())
                          .arg(box->height())
                          .arg(box->heightForWidth(box->width()));
    }
    return faults + controlFaults(panel);
}

// What of the panel a box of its own hides or leaves out of reach: the box
// lies on the screen and covers none of the run buttons and readouts.
QStringList boxFaults(QMessageBox *box, QWidget *panel)
{
    saveScreen();
    QStringList faults;
    const QRect frame = box->frameGeometry();
    if (!available().contains(frame))
        faults << QStringLiteral("the box at %1,%2 %3x%4 leaves the screen")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height());
    QList<QWidget *> watched;
    for (ExperimentControlWidget *control : panel->findChildren<ExperimentControlWidget *>()) {
        for (const char *name : RunButtons) {
            if (auto *run = control->findChild<QPushButton *>(QLatin1String(name)))
                watched << run;
        }
    }
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (dynamic_cast<ReadoutLabel *>(label))
            watched << label;
    }
    for (QWidget *widget : watched) {
        if (!widget->isVisible())
            continue;
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (frame.intersects(place))
            faults << QStringLiteral("the box covers %1 \"%2\"")
                          .arg(widget->objectName(), qobject_cast<QPushButton *>(widget)
                                                         ? qobject_cast<QPushButton *>(widget)->text()
                                                         : qobject_cast<QLabel *>(widget)->text());
    }
    return faults;
}

// The tab pages that hold `widget`, outermost first, each brought forward
// as the operator does it: a click on its tab.
void clickTabsTo(QWidget *widget)
{
    QList<QPair<QTabWidget *, QWidget *>> pages;
    for (QWidget *page = widget; page && page->parentWidget(); page = page->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            pages.prepend({tabs, page});
    }
    for (const auto &page : pages) {
        QTabBar *bar = page.first->tabBar();
        const int index = page.first->indexOf(page.second);
        if (page.first->currentIndex() != index)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }
}

// The "Консолидация" tabs of the panel that need more width than they show
// (they would scroll sideways), each brought forward with its tab; then the
// tabs the operator had in front come back, with their clicks.
QStringList consolidationTabFaults(QWidget *panel)
{
    QStringList faults;
    QList<QPair<QTabWidget *, QWidget *>> shown;
    for (QTabWidget *tabs : panel->findChildren<QTabWidget *>()) {
        if (tabs->isVisible() && tabs->currentWidget())
            shown << qMakePair(tabs, tabs->currentWidget());
    }
    const auto back = qScopeGuard([&shown] {
        for (const auto &page : shown)
            clickTabsTo(page.second);
    });
    for (auto *area : panel->findChildren<QScrollArea *>(QStringLiteral("scrollConsolidation"))) {
        clickTabsTo(area);
        QCoreApplication::processEvents();
        // A stage the test does not run keeps its tab out of sight.
        if (!area->isVisible())
            continue;
        const int least = area->widget()->minimumSizeHint().width();
        if (least > area->viewport()->width()) {
            faults << QStringLiteral("the tab needs %1 px across, it shows %2").arg(least).arg(area->viewport()->width());
        }
        for (QLabel *label : area->widget()->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->wordWrap() && label->width() < label->minimumSizeHint().width())
                faults << QStringLiteral("%1 \"%2\" is %3 px wide of %4")
                              .arg(label->objectName(), label->text())
                              .arg(label->width())
                              .arg(label->minimumSizeHint().width());
        }
        faults << controlFaults(area->widget());
        // A choice box shows each of its choices whole.
        for (QComboBox *combo : area->widget()->findChildren<QComboBox *>()) {
            if (!combo->isVisible())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const int room =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
            for (int i = 0; i < combo->count(); ++i) {
                const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
                if (needed > room)
                    faults << QStringLiteral("%1 \"%2\" needs %3 px, shows %4")
                                  .arg(combo->objectName(), combo->itemText(i))
                                  .arg(needed)
                                  .arg(room);
            }
        }
    }
    return faults;
}

// The help tip with a list as long as the list of faults of a start refused.
HelpTip longTip(int lines)
{
    QString text = QStringLiteral("<p>Обнаружены следующие ошибки:</p>");
    for (int i = 1; i <= lines; ++i)
        text += QStringLiteral("<p>• Недопустимое значение 9000 кПа на ступени %1</p>").arg(i);
    return HelpTip(QStringLiteral("Невозможно запустить испытание"), text);
}

SteppedLoadingModel::Step timedStep(double kpa)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = StepCells::Duration;
    s.duration = TimeLongInterval::fromMinutes(1);
    return s;
}

// A static shear panel on the operation rig over the whole screen, the
// boxes of the help-tip queue over it.
struct ShownShearPanel
{
    ShownShearPanel()
    {
        view->setGeometry(available());
        view->show();
        HelpManager::instance().setMainWindow(view.get());
    }
    ~ShownShearPanel()
    {
        HelpManager::instance().setMainWindow(nullptr);
        view.reset();
        owner.reset();
    }
    OperationRig rig{[](InstrumentConfig *config) { SimulatedInstrument::putSecondUnitOnSecondAxis(config); }};
    StaticShearExperiment *experiment = new StaticShearExperiment(rig.pv.get());
    std::unique_ptr<ExperimentSequencer> owner{experiment};
    std::unique_ptr<ShearExperimentView> view = std::make_unique<ShearExperimentView>(experiment, &rig.json, nullptr);
};

// "Начать" of the panel clicked once it is offered: the box it shows.
void clickStartForBox(QWidget *view, HelpTipDialog *&tip)
{
    auto *start = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows<HelpTipDialog>().size(), 1, 15000);
    tip = shownWindows<HelpTipDialog>().first();
}

// "Готово" of the box, within reach, closes it.
void closeBox(HelpTipDialog *tip)
{
    auto *done = tip->findChild<QPushButton *>(QStringLiteral("btnTouchCloseButton"));
    QVERIFY(reachable(done));
    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows<HelpTipDialog>().isEmpty(), 15000);
}

} // namespace

class TestWindowsFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindow();
    void menuWindows_data();
    void menuWindows();
    void newSpecimen_data();
    void newSpecimen();
    void specimenViewer_data();
    void specimenViewer();
    void consolidationWindows_data();
    void consolidationWindows();
    void longHelpTip();
    void longMessageBox();
    void shearRefusalShowsEveryFault_data();
    void shearRefusalShowsEveryFault();
    void missingDataFolderBoxFits_data();
    void missingDataFolderBoxFits();
    void panels_data();
    void panels();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FramePrompts> m_prompts;
};

void TestWindowsFit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    Resources::init();
    qApp->setStyleSheet(Resources::styleSheet());
    m_prompts = std::make_unique<FramePrompts>();
}

void TestWindowsFit::init()
{
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setRestorePath(m_dir.path());
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
}

void TestWindowsFit::cleanup()
{
    // A tip goes only with "Готово".
    for (HelpTipDialog *tip : shownWindows<HelpTipDialog>())
        tip->accept();
    for (QWidget *window : shownWindows())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWindowsFit::mainWindow()
{
    KORVEN_SHARDED_ROW();
    Boxes answered(QMessageBox::Ok);
    LabWindow window;
    window.setGeometry(available());
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(misfit(&window), QString());
}

void TestWindowsFit::menuWindows_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("settings") << "actSettings";
    QTest::newRow("service") << "actServiceMode";
    QTest::newRow("calculator") << "actionCalculator";
    QTest::newRow("about") << "actAbout";
    QTest::newRow("styles") << "actionStylesEdit";
    QTest::newRow("manual restore") << "actionManualRestore";
    QTest::newRow("minibus") << "actDebugMinibus";
    QTest::newRow("restore files removed") << "actionDeleteRestoreFiles";
}

// Each menu command's window, modal or not, as the menu opens it.
void TestWindowsFit::menuWindows()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, action);
    std::unique_ptr<LabWindow> window;
    {
        // The unread settings' warning at the start is not what is looked at.
        Boxes answered(QMessageBox::Ok);
        window = std::make_unique<LabWindow>();
    }
    window->setGeometry(available());
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QStringList faults;
    int seen = 0;
    auto look = [&](QWidget *dialog) {
        dialog->show();
        QTest::qWait(50);
        ++seen;
        faults << misfit(dialog);
    };
    // A box runs its own loop: it is looked at from within it.
    QTimer boxWatch;
    bool looking = false;
    connect(&boxWatch, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || looking)
            return;
        looking = true;
        look(box);
        box->accept();
        looking = false;
    });
    boxWatch.start(20);
    // The password is typed for the operator; the boxes go to the screen.
    Dialogs::Presenter *screen = Dialogs::setPresenter(nullptr);
    Dialogs::setPresenter(screen);
    Dialogs::ScopedResponder modal(
        [screen](const Dialogs::Request &request) -> Dialogs::Button {
            if (request.kind == Dialogs::Kind::TextInput && request.input) {
                *request.input = QStringLiteral("TalwenMirok");
                return Dialogs::Ok;
            }
            return screen->ask(request);
        },
        [&](QDialog *dialog) {
            look(dialog);
            return 0;
        });
    window->findChild<QAction *>(action)->trigger();
    if (seen == 0) {
        QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() > 1, 15000);
        QTest::qWait(50);
        for (QWidget *shown : shownWindows()) {
            if (shown != window.get())
                look(shown);
        }
    }
    QVERIFY(seen > 0);
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestWindowsFit::newSpecimen_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("double frame") << 20;
    QTest::newRow("compression") << 17;
    QTest::newRow("shear") << 65;
    QTest::newRow("triaxial") << 37;
}

// "Сброс эксперимента" → "Локальный запуск": the manual specimen editor,
// with its two buttons at its foot within reach.
void TestWindowsFit::newSpecimen()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, type);
    QWidget panel;
    panel.setGeometry(available());
    panel.show();
    auto *dialog = new SpecimenResetDialog(&panel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Эксперимент №1: новый образец"));
    dialog->setModal(false);
    dialog->setExperimentType(type);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(misfit(dialog), QString());
    auto *local = dialog->findChild<QPushButton *>(QStringLiteral("btnHugeManual"));
    QVERIFY(local);
    QTest::mouseClick(local, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<SimpleSpecimenEditor *>(), 15000);
    auto *editor = dialog->findChild<SimpleSpecimenEditor *>();
    QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(misfit(dialog), QString(), 15000);
    for (const char *name : {"btnHugeReady_2", "btnHugeReady"}) {
        auto *button = editor->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        QVERIFY2(reachable(button), name);
    }

    // "Автоматический расчёт…" opens the wizard: each of its pages, gone
    // through with "Далее", fits as well.
    QStringList faults;
    int pages = 0;
    // A page's box is answered as by a cautious operator.
    Dialogs::ScopedResponder wizardWalk([](const Dialogs::Request &) { return Dialogs::Button(Dialogs::Cancel); },
                                        [&](QDialog *shown) {
        auto *wizard = qobject_cast<QWizard *>(shown);
        if (!wizard)
            return 0;
        wizard->show();
        for (int turn = 0; turn < 12; ++turn) {
            QTest::qWait(50);
            ++pages;
            faults << misfit(wizard);
            QAbstractButton *next = wizard->button(QWizard::NextButton);
            const int page = wizard->currentId();
            if (!next->isVisible() || !next->isEnabled())
                break;
            QTest::mouseClick(next, Qt::LeftButton);
            if (wizard->currentId() == page)
                break;
        }
        return 0;
    });
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady_2")), Qt::LeftButton);
    QVERIFY(pages > 0);
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestWindowsFit::specimenViewer_data()
{
    QTest::addColumn<int>("triaxialType");
    QTest::addColumn<int>("frozen"); // -1 unset
    QTest::newRow("plain") << -1 << -1;
    QTest::newRow("triaxial, frozen") << 1 << 1;
    QTest::newRow("triaxial, thawed") << 3 << 0;
}

// A panel's "Параметры образца", with the rows of the specimen's test type
// and frozen state where it has them.
void TestWindowsFit::specimenViewer()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, triaxialType);
    QFETCH(int, frozen);
    QWidget panel;
    panel.setGeometry(available());
    panel.show();
    Specimen specimen;
    specimen.triaxialType = triaxialType;
    if (frozen >= 0)
        specimen.setFrozen(frozen == 1);
    // The size it is first shown with is the one a window manager places
    // on the screen, its title bar above it.
    FirstShown shown;
    qApp->installEventFilter(&shown);
    SpecimenViewer *viewer = SpecimenViewer::showFor(&panel, QStringLiteral("INSTR1@ttyUSB0"), &specimen, QString());
    qApp->removeEventFilter(&shown);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(shown.sizes.contains(viewer));
    const QSize first = shown.sizes.value(viewer);
    QVERIFY2(first.height() + WindowTitle <= available().height(),
             qPrintable(QStringLiteral("first shown %1x%2 on a screen %3 px high")
                            .arg(first.width())
                            .arg(first.height())
                            .arg(available().height())));
    // Once it has fitted itself to the specimen's rows, it has the height it
    // was shown with: a window manager places a window once, by that height,
    // and keeps its top there.
    QTest::qWait(100);
    QCOMPARE(misfit(viewer), QString());
    QCOMPARE(viewer->frameGeometry().height(), first.height());
}

void TestWindowsFit::consolidationWindows_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("first method") << 1;
    QTest::newRow("second method") << 2;
    QTest::newRow("read and save") << 3;
}

// The consolidation processing's windows.
void TestWindowsFit::consolidationWindows()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, method);
    QWidget panel;
    panel.setGeometry(available());
    panel.show();
    ConsProcCalc calc;
    std::unique_ptr<QDialog> dialog;
    if (method == 1)
        dialog = std::make_unique<Meth1Dialog>(&calc, &panel);
    else if (method == 2)
        dialog = std::make_unique<Meth2Dialog>(&calc, &panel);
    else
        dialog = std::make_unique<ReadSaveDataDialog>(&calc, &panel);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(misfit(dialog.get()), QString());
}

void TestWindowsFit::longHelpTip()
{
    KORVEN_SHARDED_ROW();
    QWidget window;
    window.setGeometry(available());
    window.show();
    HelpManager::instance().setMainWindow(&window);
    HelpManager::instance().addMessage(longTip(40), QStringLiteral("INSTR1@ttyUSB0"));
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows<HelpTipDialog>().size(), 1, 15000);
    HelpTipDialog *tip = shownWindows<HelpTipDialog>().first();
    QTRY_COMPARE_WITH_TIMEOUT(misfit(tip), QString(), 15000);
    QVERIFY(reachable(tip->findChild<QPushButton *>(QStringLiteral("btnTouchCloseButton"))));
    // The text's end scrolls into sight.
    auto *area = tip->findChild<QScrollArea *>();
    QVERIFY(area);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QTest::mouseClick(tip->findChild<QPushButton *>(QStringLiteral("btnTouchCloseButton")), Qt::LeftButton);
    HelpManager::instance().setMainWindow(nullptr);
}

// A box with a long text, as the boxes are shown to the operator.
void TestWindowsFit::longMessageBox()
{
    KORVEN_SHARDED_ROW();
    QWidget window;
    window.setGeometry(available());
    window.show();
    QString text;
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("<p>Прибор INSTR%1@ttyUSB%1: найдено незавершенное испытание</p>").arg(i);
    QString fault = QStringLiteral("not shown");
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 15000);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QTest::qWait(50);
        fault = misfit(box);
        box->accept();
    });
    Dialogs::information(&window, QStringLiteral("Восстановление"), text);
    QCOMPARE(fault, QString());
}

void TestWindowsFit::shearRefusalShowsEveryFault_data()
{
    QTest::addColumn<int>("faults");
    QTest::newRow("four") << 4;
    QTest::newRow("thirty") << 30;
}

// "Начать" of a shear panel whose programme asks the impossible: the refusal
// lists every fault, the last one within reach, and "Готово" too.
void TestWindowsFit::shearRefusalShowsEveryFault()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, faults);
    ShownShearPanel shown;
    StaticShearExperiment *experiment = shown.experiment;
    auto *vertical = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    QVERIFY(vertical);
    for (int i = 0; i < faults; ++i)
        vertical->model()->addStep(timedStep(1e7 + i));

    HelpTipDialog *tip = nullptr;
    clickStartForBox(shown.view.get(), tip);
    if (!tip)
        return;
    auto *message = tip->findChild<QLabel *>(QStringLiteral("lblHelpTipMessage"));
    QVERIFY(message->text().contains(QStringLiteral("Невозможно запустить испытание")));
    QVERIFY(message->text().contains(QStringLiteral("на ступени %1<").arg(faults)));
    QTRY_COMPARE_WITH_TIMEOUT(misfit(tip), QString(), 15000);
    // The whole text has the height it needs (nothing cut at its foot),
    // and its foot comes into sight.
    QVERIFY2(message->height() >= message->heightForWidth(message->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(message->height()).arg(message->heightForWidth(message->width()))));
    if (auto *area = tip->findChild<QScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QPoint foot = message->mapTo(tip, QPoint(0, message->height() - 1));
    QVERIFY2(tip->rect().contains(foot) && message->visibleRegion().contains(QPoint(1, message->height() - 1)),
             qPrintable(QStringLiteral("foot at %1 of %2").arg(foot.y()).arg(tip->height())));
    closeBox(tip);
}

void TestWindowsFit::missingDataFolderBoxFits_data()
{
    QTest::addColumn<int>("depth"); // folders of the missing path
    QTest::newRow("short path") << 1;
    QTest::newRow("long path") << 12;
}

// "Начать" with the data folder gone: the box gives the file, the reason
// with the folder's path, and "Готово" within reach.
void TestWindowsFit::missingDataFolderBoxFits()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, depth);
    QString absent = m_dir.path();
    for (int i = 0; i < depth; ++i)
        absent += QStringLiteral("/отсутствующая-папка-%1").arg(i + 1);
    ShownShearPanel panel;
    SettingsManager::instance().setTestDataPath(absent);
    StaticShearExperiment *experiment = panel.experiment;
    experiment->staticCompressionOperation()->model()->addStep(timedStep(25.0));
    experiment->staticShearOperation()->model()->addStep(timedStep(25.0));

    HelpTipDialog *tip = nullptr;
    clickStartForBox(panel.view.get(), tip);
    if (!tip)
        return;
    auto *message = tip->findChild<QLabel *>(QStringLiteral("lblHelpTipMessage"));
    const QString shown = QTextDocumentFragment::fromHtml(message->text()).toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Невозможно создать файл")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Причина: папка \"%1\" не найдена.").arg(QDir::toNativeSeparators(absent))),
             qPrintable(shown));
    QTRY_COMPARE_WITH_TIMEOUT(misfit(tip), QString(), 15000);
    closeBox(tip);
    QCOMPARE(experiment->state(), ExperimentChain::State::Idle);
}

void TestWindowsFit::panels_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("chamber");
    QTest::addColumn<QString>("menuButton");
    // The stages of a triaxial test the operator ticks first.
    QTest::addColumn<QStringList>("clicks");
    // Whether the panel's "Консолидация" tabs show their processing whole
    // across (the direct-shear panel's, narrow beside its programme, scrolls).
    QTest::addColumn<bool>("consolidationAcross");
    // Whether the running test's specimen consolidates, fast, until its
    // "Консолидация" tab shows the step's results.
    QTest::addColumn<bool>("results");
    // The instruments the run command starts (their models) and the tests
    // their menus offer; the triaxial test once per stage it starts with.
    const QList<QPair<QString, QStringList>> stages{
        {QStringLiteral("saturation"), {QStringLiteral("chkSaturation")}},
        {QStringLiteral("consolidation"), {QStringLiteral("chkConsolidation")}},
        {QStringLiteral("compaction"), {QStringLiteral("chkConsolidationAlt")}},
        {QStringLiteral("deviator"), {QStringLiteral("chkTriaxialShear")}},
        {QStringLiteral("every stage"),
         {QStringLiteral("chkSaturation"), QStringLiteral("chkConsolidation"), QStringLiteral("chkTriaxialShear")}},
    };
    const QMetaEnum types = QMetaEnum::fromType<ExperimentType>();
    // The panels already given a row with results.
    QSet<int> withResults;
    // The run command's settings offer the relaxation.
    SettingsManager::instance().setRelaxationExperimentEnabled(true);
    for (const RunInstrument &run : RunInstruments) {
        const int model = run.model;
        ExperimentMenu menu(nullptr);
        menu.setInstrumentType(model);
        // The button's test: the type its click names.
        int type = -1;
        QObject::connect(&menu, &ExperimentMenu::experimentSelected, &menu, [&type](int chosen) { type = chosen; });
        for (QPushButton *button : menu.findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(&menu))
                continue;
            type = -1;
            button->click();
            QVERIFY(type >= 0);
            const QString name = QStringLiteral("model %1, %2").arg(model).arg(QLatin1String(types.valueToKey(type)));
            const bool shear = experimentTypeInfo(ExperimentType(type)).family == ExperimentFamily::Shear;
            // A consolidation step's results, once per kind of panel that
            // shows them across its tab: the compression on a single frame
            // and the triaxial test's consolidation stage.
            const bool single = !(instrumentModelInfo(model)->menu & OffersDoubleFrame);
            const bool results = (type == int(ExperimentType::Triaxial)
                                  || (type == int(ExperimentType::DoubleThawed) && single))
                                 && !withResults.contains(type);
            if (results)
                withResults << type;
            if (type == int(ExperimentType::Triaxial)) {
                for (const auto &stage : stages)
                    QTest::newRow(qPrintable(name + QStringLiteral(", ") + stage.first))
                        << model << run.chamber << button->objectName() << stage.second << true << false;
                if (results)
                    QTest::newRow(qPrintable(name + QStringLiteral(", consolidation with results")))
                        << model << run.chamber << button->objectName()
                        << QStringList{QStringLiteral("chkConsolidation")} << true << true;
            } else {
                QTest::newRow(qPrintable(name))
                    << model << run.chamber << button->objectName() << QStringList() << !shear << false;
                if (results)
                    QTest::newRow(qPrintable(name + QStringLiteral(", with results")))
                        << model << run.chamber << button->objectName() << QStringList() << true << true;
            }
        }
    }
}

// Each test panel the run command's instruments offer, opened as the
// operator opens it (the tile, the test type, the specimen entered by hand)
// in the main window over the whole screen, then started with "Начать" (a
// step added to an empty programme) and ended with "Завершить": idle,
// running and ended, on each screen (the window resized between the looks),
// the window with the panel needs no more than the screen, the panel no more
// than the width of its tab, and its run buttons, readouts and plots are in
// sight without scrolling.
void TestWindowsFit::panels()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, model);
    QFETCH(int, chamber);
    QFETCH(QString, menuButton);
    QFETCH(QStringList, clicks);
    QFETCH(bool, consolidationAcross);
    QFETCH(bool, results);
    // Looked at on both screens from the larger one: the panel started
    // once, the main window resized between the looks.
    if (qEnvironmentVariable(ScreenVariable) != Screens.first())
        QSKIP("the panels are looked at on both screens in the run on the larger one");
    // The program reads its settings at its start: they are written first,
    // in a folder of the test's own.
    DiscoveryRig::resetSettings(m_dir);
    // The ports of the system, as the program finds them (the last row's
    // clean-up named none).
    ClientManager::instance().setPortNameSource(nullptr);
    SimulatorFixture simulator;
    QString port;
    QStringList board{QStringLiteral("--addresses"), QStringLiteral("1")};
    // A specimen that settles under the frame's load with a t90 of about
    // 1.7 min, or shrinks under the cell pressure with one of about 7 min,
    // the board and the program's test clock both ten times faster than real
    // time. The frame's
    // readings a micrometre noisy; the cell's pore pressure reads a clean
    // zero (the drained consolidation holds the pore line where it reads).
    std::unique_ptr<FastTestClock> clock;
    if (results) {
        board << QStringList{"--gap", "0", "--primary-settle", "2000", "--primary-time", "120", "--compressibility",
                             "20", "--consolidation-time", QString::number(ResultsConsolidationSeconds), "--creep",
                             "0", "--time-scale", QString::number(ResultsRate)};
        // A frame's panel: the triaxial test's have stages ticked.
        if (clicks.isEmpty())
            board << QStringList{"--noise", "1"};
        // The cell's: the trace says what the specimen had given up when
        // the cell volumeter was zeroed.
        else
            board << QStringLiteral("-v");
        clock = std::make_unique<FastTestClock>(ResultsRate);
    }
    START_BOARD(simulator, board, QStringLiteral("1"), port);
    SettingsManager &settings = SettingsManager::instance();
    const QString name = QStringLiteral("INSTR1@") + port;
    // The settings the run command makes for its instrument (every drive
    // and volumeter on the board's step, the second unit on the second axis,
    // the frame's capacity), over a fresh record of it that probes this
    // port alone.
    QVERIFY(settings.save() != SettingsManager::SaveResult::Failed);
    QString probed = QStringLiteral("%1=1:model=%2").arg(port).arg(model);
    if (chamber >= 0)
        probed += QStringLiteral(":chamber=%1").arg(chamber);
    QCOMPARE(QProcess::execute(QStringLiteral(KORVEN_SIMSETTINGS),
                               {QStringLiteral("--relaxation"), m_dir.path(), probed}),
             0);
    QVERIFY(settings.load());
    QCOMPARE(settings.instrumentConfig(name)->instrumentType, model);
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
    PanelBox::registerPanelDuty();

    Boxes answered(QMessageBox::Cancel);
    LabWindow window;
    window.setGeometry(available());
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTabWidget *tabWidget = tabs(window);
    InstrumentGrid *grid = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0))), 30000);
    Instrument *instrument = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((instrument = InstrumentManager::instance().instrument(name)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(grid->buttonForInstrument(instrument), 30000);
    QTest::mouseClick(grid->buttonForInstrument(instrument), Qt::LeftButton);
    auto *container = qobject_cast<ExperimentContainer *>(tabWidget->currentWidget());
    QVERIFY(container);
    auto *choice = container->findChild<QPushButton *>(menuButton);
    QVERIFY(choice);
    QTRY_VERIFY(choice->isVisible());
    QTest::mouseClick(choice, Qt::LeftButton);
    // One specimen editor, or two for a double test: each entered by hand.
    for (int editors = 0; !container->view() && editors < 2; ++editors) {
        SimpleSpecimenEditor *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = container->findChild<SimpleSpecimenEditor *>()), 15000);
        QPointer<SimpleSpecimenEditor> entered(editor);
        auto *ready = editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady"));
        QVERIFY(reachable(ready));
        QTest::mouseClick(ready, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(container->view() || entered.isNull(), 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(container->view(), 15000);
    QWidget *view = container->view();
    QTest::qWait(100);
    // A box the panel says as it opens (the chamber's warning where the
    // instrument has no odometer) stands on the screen, clear of the run
    // buttons and readouts.
    for (QMessageBox *box : view->findChildren<QMessageBox *>()) {
        if (!box->isVisible())
            continue;
        QTRY_COMPARE_WITH_TIMEOUT(boxFaults(box, view).join('\n'), QString(), 15000);
    }
    QScrollArea *area = panelArea(view);
    QVERIFY(area);
    // The main window over the whole of one of the screens: the larger one,
    // or the smaller one in its corner.
    const auto onScreen = [&](const QString &screen) {
        const QRect whole = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(screen.section('x', 0, 0).toInt(), screen.section('x', 1, 1).toInt());
        g_room = size == whole.size() ? QRect() : QRect(whole.topLeft(), size);
        window.setWindowState(Qt::WindowNoState);
        // Below a window manager's title bar.
        const QRect client = available().adjusted(0, WindowTitle, 0, 0);
        window.setGeometry(client);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), client, 15000);
    };
    const auto resetRoom = qScopeGuard([] { g_room = QRect(); });
    // The window and the panel as the operator sees them now (`state`), on
    // each screen.
    const auto fitsOn = [&](const QString &state) {
        const QSize least = window.minimumSizeHint();
        const QSize room = available().size();
        QVERIFY2(least.width() <= room.width() && least.height() <= room.height(),
                 qPrintable(QStringLiteral("%1: the window with the panel needs %2x%3 of %4x%5")
                                .arg(state)
                                .arg(least.width())
                                .arg(least.height())
                                .arg(room.width())
                                .arg(room.height())));
        QCOMPARE(misfit(&window), QString());
        // The run buttons and readouts are in sight: the layout settles in
        // the events after the panel changes.
        const bool runRow = !state.startsWith(QLatin1String("ended")) && !state.startsWith(QLatin1String("opened"));
        QStringList faults;
        const bool running = state.startsWith(QLatin1String("running"));
        QTRY_VERIFY2_WITH_TIMEOUT((faults = panelFaults(view, runRow, running)).isEmpty(),
                                  qPrintable(state + QStringLiteral(":\n") + faults.join('\n')), 15000);
        QCOMPARE(area->horizontalScrollBar()->value(), 0);
        if (consolidationAcross)
            QCOMPARE(consolidationTabFaults(view).join('\n'), QString());
    };
    const auto fits = [&](const char *state) {
        for (const QString &screen : Screens) {
            onScreen(screen);
            if (QTest::currentTestFailed())
                return;
            fitsOn(QStringLiteral("%1 on %2").arg(QLatin1String(state), screen));
            if (QTest::currentTestFailed())
                return;
        }
    };
    // As it opens, before any stage is ticked.
    fits("opened");
    if (QTest::currentTestFailed())
        return;
    for (const QString &click : clicks) {
        // The one in sight: a panel keeps the editors of other programmes hidden.
        QAbstractButton *button = visibleChild<QAbstractButton>(view, click);
        // A stage the instrument cannot run is not offered; the one stage of
        // the rock frame is ticked and not offered.
        if (!button) {
            auto *chosen = view->findChild<QAbstractButton *>(click);
            if (chosen && chosen->isChecked())
                continue;
            QSKIP(qPrintable(QStringLiteral("the panel offers no %1").arg(click)));
        }
        QTRY_VERIFY(button->isEnabled());
        // On a check box's box, beside its text.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
        QTRY_VERIFY2(!button->isCheckable() || button->isChecked(), qPrintable(click));
    }
    fits("idle");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(area->verticalScrollBar()->value(), 0);

    // The start's questions are answered yes; a programme the panel opens
    // empty gets a step.
    // The triaxial test's saturation, its first stage where it is ticked,
    // gets more steps than its table shows, to be led through.
    Dialogs::ScopedResponder yes([](const Dialogs::Request &) { return Dialogs::Ok; });
    constexpr int WalkedSteps = ShownSteps + 3;
    QTableView *walked = nullptr;
    for (SteppedModelEditor *editor : view->findChildren<SteppedModelEditor *>()) {
        auto *table = editor->findChild<QTableView *>(QStringLiteral("stepView"));
        auto *add = editor->findChild<QPushButton *>(QStringLiteral("btnLeftStepAdd"));
        if (!editor->isVisible() || !table || !add || !add->isEnabled() || !table->model())
            continue;
        int wanted = 1;
        if (!walked && clicks.contains(QStringLiteral("chkSaturation"))) {
            walked = table;
            wanted = WalkedSteps;
        }
        while (table->model()->rowCount() < wanted) {
            QVERIFY(reachable(add));
            const int rows = table->model()->rowCount();
            QTest::mouseClick(add, Qt::LeftButton);
            QTRY_COMPARE(table->model()->rowCount(), rows + 1);
        }
    }
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    for (ExperimentControlWidget *control : view->findChildren<ExperimentControlWidget *>()) {
        if (control->isVisible()) {
            start = control->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
            stop = control->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            break;
        }
    }
    QVERIFY(start && stop);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QVERIFY(reachable(start));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->state() != Instrument::Ready && !start->isEnabled(), 30000);
    fits("running");
    if (QTest::currentTestFailed())
        return;
    if (walked) {
        // Led on with "Следующая ступень" to its last step: each step's row
        // comes into sight as the step begins.
        QPushButton *next = nullptr;
        for (ExperimentControlWidget *control : view->findChildren<ExperimentControlWidget *>()) {
            if (control->isVisible())
                next = control->findChild<QPushButton *>(QStringLiteral("btnMiddleNext"));
        }
        QVERIFY(next);
        QTRY_COMPARE_WITH_TIMEOUT(walked->currentIndex().row(), 0, 60000);
        for (int step = 1; step < WalkedSteps; ++step) {
            QTRY_VERIFY_WITH_TIMEOUT(walked->currentIndex().row() >= step || next->isEnabled(), 60000);
            if (walked->currentIndex().row() < step) {
                QVERIFY(reachable(next));
                QTest::mouseClick(next, Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(walked->currentIndex().row() >= step, 60000);
        }
        fits("running its last step");
        if (QTest::currentTestFailed())
            return;
    }
    if (results) {
        // The step's results as the "Консолидация" tab shows them, the tab
        // brought forward by its click.
        auto *t90 = visibleChild<QLabel>(view, QStringLiteral("lblValResult_t90"));
        if (!t90) {
            for (auto *label : view->findChildren<QLabel *>(QStringLiteral("lblValResult_t90"))) {
                clickTabsTo(label);
                if (label->isVisible())
                    t90 = label;
            }
        }
        QVERIFY(t90);
        // A result the construction refused is told by its readings: the
        // row's data file goes to the log.
        const auto rowsOnFailure = qScopeGuard([&] {
            if (!QTest::currentTestFailed())
                return;
            const QDir folder(m_dir.path());
            for (const QString &file : folder.entryList({name + QStringLiteral("-*.csv")}, QDir::Files))
                qInfo().noquote() << file << '\n' << TestSupport::readFile(folder.filePath(file));
        });
        // The t90 is shown once the readings well past it confirm it: some
        // 20 s after the start on the frame, 50 s in the cell; a ceiling for
        // a machine at its limit, well within the test function's own (a row
        // past that would end the whole run).
        QTRY_VERIFY2_WITH_TIMEOUT(!t90->text().isEmpty() && !t90->text().contains(QLatin1Char('?')),
                                  qPrintable(QStringLiteral("t90 shown: \"%1\"").arg(t90->text())), 240000);
        // The triaxial stage's volume readout shows what the specimen gave
        // up since the recording zeroed the cell volumeter, as the board
        // knows it (about 1 cm3 in the end).
        if (!clicks.isEmpty()) {
            ReadoutLabel *volume = nullptr;
            for (QWidget *stage = t90->parentWidget(); stage && !volume; stage = stage->parentWidget())
                volume = stage->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayVolumeDeform"));
            QVERIFY(volume);
            const QVector<double> atZero = simulator.specimenVolumeChangesAtCellZero();
            QVERIFY(!atZero.isEmpty());
            QString shown;
            double drainedCm3 = 0.0;
            const auto showsDrained = [&] {
                static const QRegularExpression figure(QStringLiteral("font-size:20pt;\">([^<]*)</span>"));
                shown = figure.match(volume->text()).captured(1);
                drainedCm3 = (simulator.specimenVolumeChange() - atZero.last()) / 1000.0;
                bool number = false;
                const double value = shown.toDouble(&number);
                return number && drainedCm3 > 0.5 && std::abs(value - drainedCm3) <= 0.05;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(showsDrained(),
                                      qPrintable(QStringLiteral("shown \"%1\", the specimen gave up %2 cm3")
                                                     .arg(shown)
                                                     .arg(drainedCm3)),
                                      30000);
        }
        clickTabsTo(t90);
        fits("with results");
        if (QTest::currentTestFailed())
            return;
    }
    // A box of the instrument (as a board's restart shows it) leaves the
    // readouts and run buttons in sight: there is no window manager to move
    // it away.
    for (const QString &screen : Screens) {
        onScreen(screen);
        if (QTest::currentTestFailed())
            return;
        QPointer<QMessageBox> box = PanelBox::instrumentWarning(
            view, name, QStringLiteral("перезапуск контроллера"),
            QStringLiteral(
                "Контроллер прибора перезапустился во время испытания. Утрачено: нули датчиков; положения приводов."),
            QStringLiteral("Испытание остается приостановленным до нажатия «Завершить»."));
        QTRY_COMPARE_WITH_TIMEOUT(boxFaults(box, view).join('\n'), QString(), 15000);
        box->close();
    }
    // Ended as the operator ends it, once "Завершить" is offered (a loaded
    // machine draws out the approach of the first step, while which it is
    // not); the units' parking takes its time.
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), 180000);
    QVERIFY(reachable(stop));
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!stop->isVisible() || start->isEnabled(), 180000);
    QTRY_COMPARE_WITH_TIMEOUT(instrument->state(), Instrument::Ready, 180000);
    // A failure's message of several lines, the last in each journal of the
    // ended panel, is read whole on its line under the journal.
    for (LogView *log : view->findChildren<LogView *>()) {
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(log->tableView()->model());
        auto *model = proxy ? dynamic_cast<LogModel *>(proxy->sourceModel()) : nullptr;
        QVERIFY(model);
        model->warning(LongMessage);
        auto *text = log->findChild<QLabel *>(QStringLiteral("lblMessage"));
        QVERIFY(text);
        QTRY_VERIFY(text->text().endsWith(LongMessage));
    }
    fits("ended");
    if (QTest::currentTestFailed())
        return;

    emit tabWidget->tabCloseRequested(tabWidget->indexOf(container));
    QTRY_COMPARE(tabWidget->count(), 1);
    waitInstrumentIdle(instrument);
    DiscoveryRig::clearManagers();
    ApplicationDir::setOverride(QString());
}

// With KORVEN_TEST_SCREEN (as "1024x768") the tests run on a screen of that
// size; without it the program runs itself on each screen.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet(ScreenVariable)) {
        QCoreApplication app(argc, argv);
        int failed = 0;
        for (const QString &screen : Screens) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(ScreenVariable), screen);
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
            child.waitForFinished(-1);
            const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
            std::printf("screen %s: %s\n", qPrintable(screen), code == 0 ? "passed" : "FAILED");
            failed += code == 0 ? 0 : 1;
        }
        return failed;
    }
    const QString screen = qEnvironmentVariable(ScreenVariable);
    if (!Screens.contains(screen))
        return 2;
    // The server listens on a port the system chooses, so that the tests of
    // several builds run side by side. Its screen keeps one size in
    // millimetres whatever its size in dots: the fonts take a desktop's 96
    // dots an inch.
    qputenv("QT_QPA_PLATFORM", ("vnc:size=" + screen + ":port=0").toLatin1());
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    // A platform that does not take the size would test another screen.
    const QSize size(screen.section('x', 0, 0).toInt(), screen.section('x', 1, 1).toInt());
    if (QGuiApplication::primaryScreen()->size() != size) {
        std::printf("the screen is %dx%d, not %s\n", QGuiApplication::primaryScreen()->size().width(),
                    QGuiApplication::primaryScreen()->size().height(), qPrintable(screen));
        return 2;
    }
    TestWindowsFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsfit.moc"
