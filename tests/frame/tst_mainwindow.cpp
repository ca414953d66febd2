// The main window without instruments: its form and menus, the search and
// its settled page, the status bar, the title, the settings warning, and the
// exit question.

#include "ApplicationDir.h"
#include "Dialogs.h"
#include "ExperimentManager.h"
#include "FramePrompts.h"
#include "GlobalHelper.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "ManualRestoreDialog.h"
#include "MinibusStatView.h"
#include "ProgressLabel.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"
#include "Resources.h"
#include "SettingsManager.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace MainWindowRig;

namespace {

const QString NoDevices = QStringLiteral("Устройства не обнаружены");
const QString DevicesTab = QStringLiteral("Подключенные устройства");
const QString ExitTitle = QStringLiteral("Выйти из программы");

// The window's timers, or the laboratory's (the settle timer of its search).
QTimer *timer(LabWindow &window, const char *name)
{
    // A QTimer among the window's own descendants wins; the laboratory is asked only when there is
    // none of that name. When neither has it the result is null, so callers check the pointer
    // before they read the timer.
    if (QTimer *own = window.findChild<QTimer *>(QLatin1String(name)))
        return own;
    return window.laboratory().findChild<QTimer *>(QLatin1String(name));
}

} // namespace

// Drives a LabWindow through its menus, timers and boxes and compares what the operator would see
// with literal texts. init() gives each test a fresh folder with a saved settings.ini, because the
// window's constructor reads that file; a test that needs other settings changes the
// SettingsManager singleton and calls saveSettings() before it builds its window. Tests that need
// the search finished take their window from settledWindow(). A Boxes or ScopedResponder answers
// in the operator's place and records the requests, so it has to exist before the step that may
// ask.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAndMenus();
    void settledWithoutInstruments();
    void titleFollowsServiceMode();
    void unreadableSettingsWarnOnce();
    void exitQuestion();
    void idleTimerOnlyWhenEnabled();
    void rescanExperimentsCounts();
    void experimentCountFollowsTheStore();
    void countsStayWhileAMenuPasses();
    void refusedRestoreFileReportedOnceAndSetAside();
    void warningDoesNotWait();
    void engineWarningNamesTheInstrument();
    void manualRestoreOpensOnce();
    void busDebugWindowGoesWithTheMainWindow();

private:
    // Writes settings.ini to the test folder from the values set so far.
    void saveSettings();
    // Shows a new window and runs the event loop until the search ends on the page for no
    // instruments. Null after 10 s without that page, so callers check the result first. The
    // caller owns the window.
    std::unique_ptr<LabWindow> settledWindow();

    // The folder of the running test. QTemporaryDir deletes it from disk when destroyed, so it has
    // to outlive the windows, which are locals of the test functions.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMainWindow::initTestCase()
{
    Resources::init();
}

// Qt Test calls this before each test function. The order counts: the folder is redirected before
// the settings are reset and saved, so that settings.ini lands in the temporary folder.
void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
    // Made on disk here because the tests write restore files into this folder and list it.
    QDir(m_dir->path()).mkpath(QStringLiteral("restore"));
    SettingsManager::instance().setRestorePath(m_dir->filePath(QStringLiteral("restore")));
    // Without this save the fresh folder would hold no settings.ini, and the window would raise
    // the warning that unreadableSettingsWarnOnce() provokes by removing the file.
    saveSettings();
}

// Qt Test calls this after each test function. The test's windows are gone by then, so the folder
// can be deleted under nobody.
void TestMainWindow::cleanup()
{
    ApplicationDir::setOverride(QString());
    m_dir.reset();
}

void TestMainWindow::saveSettings()
{
    // QVERIFY returns from this function alone: a failed save marks the test as failed, but the
    // calling test still runs on to its next line.
    QVERIFY(SettingsManager::instance().save() != SettingsManager::SaveResult::Failed);
}

std::unique_ptr<LabWindow> TestMainWindow::settledWindow()
{
    auto window = std::make_unique<LabWindow>();
    window->show();
    QTabWidget *tabWidget = tabs(*window);
    // The page is swapped while the loop runs, so widget(0) is tested for null before its name is
    // read. Only the page of a search that found nothing matches; a search that ends on any other
    // page runs into the 10 s limit.
    if (!QTest::qWaitFor([&] { return tabWidget->widget(0) && tabWidget->widget(0)->objectName() ==
                                          QLatin1String("lblProgressInstrumentsNotFound"); },
                         10000))
        return nullptr;
    return window;
}

// Looks at the window as the constructor leaves it: it is not shown and no event loop runs here,
// so the search has not settled yet and the expected states are those of a running search.
void TestMainWindow::formAndMenus()
{
    Boxes boxes;
    LabWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QVERIFY(boxes.asked.isEmpty());

    // What one action must look like. The texts are narrow UTF-8 literals and are converted with
    // fromUtf8(); Latin-1 would garble the Cyrillic. The object names are plain ASCII.
    struct Entry
    {
        const char *action;
        const char *text;
        bool enabled;
        bool visible;
    };
    // Menus and entries are matched by index, so their order is part of the expectation: moving an
    // action in the form means moving its row here.
    struct Menu
    {
        const char *name;
        const char *title;
        QVector<Entry> entries; // a null action stands for a separator
    };
    // actRescan and actionManualRestore are expected disabled because the search is still running;
    // settledWithoutInstruments() finds both enabled after it.
    const QVector<Menu> menus = {
        {"menuFile", "Файл", {{"actDatabase", "База данных...", false, true}, {"actExit", "Выход", true, true}}},
        {"menuSystem",
         "Система",
         {{"actRescan", "Поиск устройств", false, true},
          {"actionRescanExperiments", "Поиск экспериментов", true, true},
          {"actionDeleteRestoreFiles", "Удалить файлы восстановления", true, true},
          {"actionManualRestore", "Ручное восстановление", false, true},
          {nullptr, "", true, true},
          {"actSettings", "Настройки...", true, true}}},
        {"menuCalibration",
         "Тарирование и поверка",
         {{"actServiceMode", "Сервисный режим...", true, true}, {"actDebugMinibus", "Отладка minibus", true, true}}},
        {"menuHelp",
         "Помощь",
         {{"actionCalculator", "Калькулятор величин", true, true},
          {"actAbout", "О программе", true, true},
          {"actionAboutQt", "О библиотеке Qt", true, true},
          // Hidden actions also report themselves disabled.
          {"actionFeedback", "Оставить отзыв", false, false},
          {"actionHelpManager", "Справка", false, false},
          {"actionStylesEdit", "Редактировать стили...", true, true}}},
    };

    const QList<QAction *> bar = window.menuBar()->actions();
    // A mismatch leaves the function here, and likewise at the size check inside the loop, so
    // menus[m] and entries[a] below cannot run out of range.
    QCOMPARE(bar.size(), menus.size());
    for (int m = 0; m < menus.size(); ++m) {
        QMenu *menu = bar.at(m)->menu();
        // QAction::menu() is null for an action without a submenu, and the next lines dereference
        // it.
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QLatin1String(menus[m].name));
        QCOMPARE(menu->title(), QString::fromUtf8(menus[m].title));
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), menus[m].entries.size());
        for (int a = 0; a < actions.size(); ++a) {
            const Entry &entry = menus[m].entries[a];
            // For a separator nothing but its kind is compared; the text and flags of its row are
            // fillers.
            if (!entry.action) {
                QVERIFY(actions[a]->isSeparator());
                continue;
            }
            QCOMPARE(actions[a]->objectName(), QLatin1String(entry.action));
            QCOMPARE(actions[a]->text(), QString::fromUtf8(entry.text));
            // QVERIFY2 puts the action's name into the failure message; a plain comparison of two
            // booleans would not tell which row failed.
            QVERIFY2(actions[a]->isEnabled() == entry.enabled, entry.action);
            QVERIFY2(actions[a]->isVisible() == entry.visible, entry.action);
        }
    }
    QCOMPARE(window.findChild<QAction *>(QStringLiteral("actionCalculator"))->toolTip(),
             QStringLiteral("Упрощённый лабораторный кальпулятор"));

    QTabWidget *tabWidget = tabs(window);
    QVERIFY(tabWidget->tabsClosable());
    QCOMPARE(tabWidget->parentWidget()->objectName(), QStringLiteral("centralWidget"));
    // The search shows its progress in tab 0 until it settles.
    QCOMPARE(tabWidget->count(), 1);
    QVERIFY(qobject_cast<ProgressLabel *>(tabWidget->widget(0)));
    QCOMPARE(tabWidget->tabText(0), QStringLiteral("Поиск устройств"));

    QTimer *settle = timer(window, "settleTimer");
    QTimer *flush = timer(window, "flushTimer");
    // timer() gives null for a name it cannot find, so this guards the reads below.
    QVERIFY(settle && flush);
    QCOMPARE(settle->interval(), 1500);
    QVERIFY(settle->isSingleShot());
    QCOMPARE(flush->interval(), 1500);
    // The two timers share an interval but not a mode: the settle timer fires once per start,
    // while this one repeats and already runs after construction.
    QVERIFY(flush->isActive() && !flush->isSingleShot());
}

void TestMainWindow::settledWithoutInstruments()
{
    Boxes boxes;
    QElapsedTimer clock;
    // Started before the window is built, so the measured time contains the whole settle wait. The
    // bound below is 1400 and not 1500 because a coarse timer, Qt's default, may fire up to 5%
    // early: 1500 - 75 = 1425 ms.
    clock.start();
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    // The settle timer holds the page back 1500 ms after the search.
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));

    QTabWidget *tabWidget = tabs(*window);
    QCOMPARE(tabWidget->count(), 1);
    QCOMPARE(tabWidget->tabText(0), DevicesTab);
    auto *label = qobject_cast<QLabel *>(tabWidget->widget(0));
    QVERIFY(label);
    QCOMPARE(label->text(), NoDevices);
    QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(statusCounts(*window),
             QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 0"));
    QCOMPARE(window->windowTitle(), QStringLiteral("ROTVA"));
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actRescan"))->isEnabled());
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actionManualRestore"))->isEnabled());
    QVERIFY(boxes.asked.isEmpty());

    // A new search shows the progress again and settles on a new page.
    QPointer<QWidget> first = tabWidget->widget(0);
    // The slots run inside trigger(), so the progress page and the disabled command are checked
    // straight away, before the event loop can move the search on.
    window->findChild<QAction *>(QStringLiteral("actRescan"))->trigger();
    QVERIFY(qobject_cast<ProgressLabel *>(tabWidget->widget(0)));
    QVERIFY(!window->findChild<QAction *>(QStringLiteral("actRescan"))->isEnabled());
    // The old page may be deleted later by the event loop, hence the retry. This check has to come
    // before the next one: both settled pages carry the same object name, and only the loss of the
    // first shows that the match is a new page.
    QTRY_VERIFY(first.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(tabWidget->widget(0)->objectName(), QStringLiteral("lblProgressInstrumentsNotFound"),
                              10000);
    QCOMPARE(tabWidget->count(), 1);
}

void TestMainWindow::titleFollowsServiceMode()
{
    SettingsManager::instance().setServiceMode(true);
    saveSettings();
    // Memory now says false while the file says true. Without this line the first title check
    // would pass even if the constructor never read the file.
    SettingsManager::instance().setServiceMode(false);
    LabWindow window;
    // Read from settings.ini by the constructor.
    QCOMPARE(window.windowTitle(), QStringLiteral("ROTVA service mode!"));
    // The constructor's load has put true back into memory, so it is cleared again; the title is
    // then refreshed by an explicit call.
    SettingsManager::instance().setServiceMode(false);
    window.updateWindowTitle();
    QCOMPARE(window.windowTitle(), QStringLiteral("ROTVA"));

    // The settings dialog's switch, behind the access code, retitles the window at once.
    QStringList titles;
    // The first callback answers questions and text inputs; the second is handed the dialog itself
    // and acts in it as the operator would.
    Dialogs::ScopedResponder responder(
        [](const Dialogs::Request &request) -> Dialogs::Button {
            // Only the text input is filled in and confirmed. Any other request gets No, so an
            // unexpected question is not agreed to by accident.
            if (request.kind != Dialogs::Kind::TextInput)
                return Dialogs::No;
            *request.input = QStringLiteral("TalwenMirok");
            return Dialogs::Ok;
        },
        [&](QDialog *dialog) {
            auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("chkServiceMode"));
            // A dialog without this check box is passed over and adds no titles.
            if (!box)
                return 0;
            // The title is read right after each toggle, with the dialog still open, so a window
            // that is retitled only when the dialog closes would fail. The box ends unchecked, as
            // it began.
            box->setChecked(true);
            titles << window.windowTitle();
            box->setChecked(false);
            titles << window.windowTitle();
            return 0;
        });
    window.findChild<QAction *>(QStringLiteral("actSettings"))->trigger();
    // Exactly two entries: if the dialog had not opened the list would be empty, and a second
    // opening would make it four.
    QCOMPARE(titles, (QStringList{"ROTVA service mode!", "ROTVA"}));
}

void TestMainWindow::unreadableSettingsWarnOnce()
{
    for (const bool present : {false, true}) {
        // In the first pass this removes the file init() saved, which gives the missing-file case.
        // The result is ignored, as the file may already be gone.
        QFile::remove(SettingsManager::instance().settingsFilePath());
        if (present) {
            // A settings.ini that cannot be read: a folder in its place.
            QVERIFY(QDir().mkpath(SettingsManager::instance().settingsFilePath()));
        }
        // Declared before the recorder, which captures it by reference, so that it is destroyed
        // after it.
        QList<Dialogs::Request> asked;
        Dialogs::ScopedResponder recorder([&](const Dialogs::Request &request) {
            asked << request;
            return QMessageBox::Ok;
        });
        LabWindow window;
        // Asked once, by the constructor: before the window can be shown.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].kind, Dialogs::Kind::Warning);
        QCOMPARE(asked[0].parent, &window);
        QCOMPARE(asked[0].title, QStringLiteral("Внимание"));
        QCOMPARE(asked[0].text,
                 QStringLiteral("<p><b>Не удалось загрузить настройки.</b></p><p>Перейдите в \"Система->Настройки\" и "
                                "установите необходимые параметры, после чего перезапустите программу.</p>"));
        QCOMPARE(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!window.isVisible());
        // The program goes on with the defaults and searches.
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(tabs(window)->widget(0)->objectName(),
                                  QStringLiteral("lblProgressInstrumentsNotFound"), 10000);
        // Still one after the whole search: neither showing the window nor settling repeats the
        // warning.
        QCOMPARE(asked.size(), 1);
        // QFile::remove() cannot delete a folder, hence the recursive removal. On a path that does
        // not exist it does nothing and succeeds.
        QDir(SettingsManager::instance().settingsFilePath()).removeRecursively();
    }
}

void TestMainWindow::exitQuestion()
{
    std::unique_ptr<LabWindow> window;
    {
        // Covers the search only. It is gone before the No responder is set up, so that no.asked
        // holds nothing but the exit questions.
        Boxes none;
        window = settledWindow();
        QVERIFY(window);
    }

    // Closing tab 0 or the window asks; No keeps everything.
    Boxes no(QMessageBox::No);
    QTabWidget *tabWidget = tabs(*window);
    // Emits the signal that a click on the tab's close button would cause. Tab 0 is not closed
    // like an instrument's tab: closing it means leaving the program.
    emit tabWidget->tabCloseRequested(0);
    // QWidget::close() returns false when the close event was refused, which is how the answer No
    // shows here.
    QVERIFY(!window->close());
    window->findChild<QAction *>(QStringLiteral("actExit"))->trigger();
    // One question for each of the three ways out: the tab, the window and the menu action.
    QCOMPARE(no.asked.size(), 3);
    for (const Dialogs::Request &request : no.asked) {
        QCOMPARE(request.kind, Dialogs::Kind::Question);
        QCOMPARE(request.parent, window.get());
        QCOMPARE(request.title, ExitTitle);
        QCOMPARE(request.text, QStringLiteral("Вы действительно хотите выйти из программы?\n"
                                              "Все незавершенные испытания будут прерваны."));
        QCOMPARE(request.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(request.defaultButton, QMessageBox::Yes); // no test runs
    }
    QVERIFY(window->isVisible());
    QCOMPARE(tabWidget->count(), 1);

    // Yes ends the event loop with exit code 0.
    Boxes yes(QMessageBox::Yes);
    // The No responder is still in scope here; that yes.asked grows shows that the one created
    // last is asked.
    QCOMPARE(exitThroughEventLoop(*window, 10000), 0);
    QCOMPARE(yes.asked.size(), 1);
    // So does the window's close button (of a window not yet ending).
    LabWindow second;
    second.show();
    QCOMPARE(runInEventLoop(&second, [&] { second.close(); }, 10000), 0);
    // The same responder goes on recording, so the count is 1 + 1 = 2 and index 1 is the second
    // window's question.
    QCOMPARE(yes.asked.size(), 2);
    QCOMPARE(yes.asked[1].title, ExitTitle);
}

void TestMainWindow::idleTimerOnlyWhenEnabled()
{
    for (const bool enabled : {false, true}) {
        // Both values have to be saved before the window is built, since its constructor loads
        // settings.ini.
        SettingsManager::instance().setEnableIdleRestore(enabled);
        SettingsManager::instance().setIdleRestoreTime(3);
        saveSettings();
        Boxes boxes;
        std::unique_ptr<LabWindow> window = settledWindow();
        QVERIFY(window);
        QTimer *idle = timer(*window, "idleTimer");
        QVERIFY(idle);
        // The setting is in minutes and the timer in milliseconds: 3 * 60000 = 180000.
        QCOMPARE(idle->interval(), 3 * 60000);
        QVERIFY(idle->isSingleShot());
        // The interval and the single-shot mode are set in both passes; the option decides only
        // whether the timer runs.
        QCOMPARE(idle->isActive(), enabled);
        // Commands that take the operator's attention stop it.
        window->findChild<QAction *>(QStringLiteral("actionRescanExperiments"))->trigger();
        // Only the enabled pass proves the stop, as in the other pass the timer was not running to
        // begin with.
        QVERIFY(!idle->isActive());
    }
}

void TestMainWindow::rescanExperimentsCounts()
{
    Boxes boxes;
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    // A restore file appears after the search: "Поиск экспериментов" counts it.
    const RestoreSamples::Experiment record = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, QStringLiteral("INSTR1@ttyUSB90"));
    // The empty last argument means no companion file is written, which is why the deletion below
    // reports 1 file and not 2.
    QVERIFY(RestoreFileWriter::write(SettingsManager::instance().restorePath(), record.fileName,
                                     RestoreFileWriter::singleDocument(record), {}));
    window->findChild<QAction *>(QStringLiteral("actionRescanExperiments"))->trigger();
    const QString counted = QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 1");
    // Compared without a wait: the rescan and the status bar update have to be finished when
    // trigger() returns.
    QCOMPARE(statusCounts(*window), counted);
    // The sample's specimen is freed by the test that asked for it, and only after
    // singleDocument() has made the file's contents from the record.
    delete record.specimen;

    // "Удалить файлы восстановления" deletes them, rescans, counts again and
    // says how many it removed.
    QVERIFY(boxes.asked.isEmpty());
    window->findChild<QAction *>(QStringLiteral("actionDeleteRestoreFiles"))->trigger();
    QVERIFY(QDir(SettingsManager::instance().restorePath()).entryList(QDir::Files).isEmpty());
    QCOMPARE(ExperimentManager::instance()->experimentCount(), 0);
    QCOMPARE(statusCounts(*window),
             QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 0"));
    // The one request is the report itself: the deletion is not preceded by a question.
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked[0].text, QStringLiteral("Удалено файлов восстановления: 1"));
}

// The count follows the restore folder without a rescan: a resumed test
// that ends removes its files and the status bar drops to 0.
void TestMainWindow::experimentCountFollowsTheStore()
{
    Boxes boxes;
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    const QString folder = SettingsManager::instance().restorePath();
    const RestoreSamples::Experiment record = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, QStringLiteral("INSTR1@ttyUSB90"));
    QVERIFY(RestoreFileWriter::write(folder, record.fileName, RestoreFileWriter::singleDocument(record), {}));
    delete record.specimen;
    // This rescan only sets the starting count of 1. The drop to 0 further down has to come
    // without another one.
    window->findChild<QAction *>(QStringLiteral("actionRescanExperiments"))->trigger();
    QCOMPARE(statusCounts(*window),
             QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 1"));
    // Taken for resuming, the test is still unfinished while its file is there.
    ExperimentManager::instance()->setUnfinished(false, QStringLiteral("INSTR1@ttyUSB90"));
    // A fixed wait, because the point is that nothing changes: a retrying check would pass at once
    // on the old value and miss a count that drops a moment later.
    QTest::qWait(300);
    QCOMPARE(ExperimentManager::instance()->experimentCount(), 1);
    // It ends: its files go, and with them the count.
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        QVERIFY(dir.remove(name));
    // Retried, since the removal is noticed only while the event loop runs.
    QTRY_COMPARE(statusCounts(*window),
                 QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 0"));
    QVERIFY(boxes.asked.isEmpty());
}

// The counts are no passing message: a menu opened and walked through (its
// status tips shown and cleared) leaves them in the status bar.
void TestMainWindow::countsStayWhileAMenuPasses()
{
    Boxes boxes;
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    const QString counts = QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 0");
    QCOMPARE(statusCounts(*window), counts);
    QMenuBar *bar = window->menuBar();
    for (QAction *menuAction : bar->actions()) {
        QMenu *menu = menuAction->menu();
        if (!menu || !menuAction->isVisible())
            continue;
        // Real mouse and key events are used because the menu sends its status tips as the
        // highlight moves; calling the actions directly would send none.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
        QTRY_VERIFY(menu->isVisible());
        // Separators and hidden actions are counted too, although the highlight skips them, so
        // there are at least as many presses as entries to reach: the System menu gets 6 for its 5
        // commands.
        for (int i = 0; i < menu->actions().size(); ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(statusCounts(*window), counts);
        }
        // An open popup takes the mouse, so it has to be closed before the next title on the bar
        // is clicked.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(statusCounts(*window), counts);
    }
    // A status tip of its own passes too.
    QStatusTipEvent tip(QStringLiteral("Поиск подключенных устройств"));
    // sendEvent() delivers before it returns, so the event can live on the stack and the message
    // can be read on the next line.
    QCoreApplication::sendEvent(window.get(), &tip);
    // Shows that the tip really is displayed; otherwise finding the counts unchanged would prove
    // nothing.
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Поиск подключенных устройств"));
    QCOMPARE(statusCounts(*window), counts);
    QVERIFY(boxes.asked.isEmpty());
}

// A restore file the store refuses (its data file lies outside the data
// folder) is not counted; the operator is told once, without a wait, which
// test it was and why; the file is kept aside and not read again.
void TestMainWindow::refusedRestoreFileReportedOnceAndSetAside()
{
    Boxes boxes;
    const QString folder = SettingsManager::instance().restorePath();
    RestoreSamples::Experiment good = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, QStringLiteral("INSTR1@ttyUSB90"));
    RestoreSamples::Experiment bad = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, QStringLiteral("INSTR2@ttyUSB91"));
    // The one field that gets this record refused: ".." climbs out of the data folder. It has to
    // be set before singleDocument() turns the record into the file's contents.
    bad.protocolName = QStringLiteral("../Clay-7");
    QVERIFY(RestoreFileWriter::write(folder, good.fileName, RestoreFileWriter::singleDocument(good), {}));
    QVERIFY(RestoreFileWriter::write(folder, bad.fileName, RestoreFileWriter::singleDocument(bad), {}));
    delete good.specimen;
    delete bad.specimen;

    // Both files are written before the window exists, so its first search already meets them: two
    // files, one refused, a count of 1.
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QCOMPARE(statusCounts(*window), QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 1"));
    // Searches anew at each call, since the box appears later, is deleted on closing and must not
    // appear again.
    auto refusedBoxes = [&] { return window->findChildren<QMessageBox *>(QStringLiteral("refusedRestoreFileBox")); };
    QTRY_COMPARE(refusedBoxes().size(), 1);
    QMessageBox *box = refusedBoxes().first();
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QVERIFY2(box->text().contains(QStringLiteral("INSTR2@ttyUSB91")) && box->text().contains(bad.fileName)
                 && box->text().contains(QStringLiteral("Причина: файл данных назван вне папки данных: ../Clay-7")),
             qPrintable(box->text()));
    // The notice did not go through Dialogs, whose requests need an answer before the program can
    // go on.
    QVERIFY(boxes.asked.isEmpty());
    // The refused file was moved, not copied or deleted: it is gone from the restore folder,
    // stands in "refused", and the good file beside it is untouched.
    QVERIFY(!QFile::exists(folder + '/' + bad.fileName));
    QVERIFY(QFile::exists(folder + QStringLiteral("/refused/") + bad.fileName));
    QVERIFY(QFile::exists(folder + '/' + good.fileName));

    // The next search neither tells it again nor holds the instrument with it.
    box->close();
    // The closed box has to be deleted first, or the check after the rescan could not tell a
    // leftover from a second notice.
    QTRY_VERIFY(refusedBoxes().isEmpty());
    window->findChild<QAction *>(QStringLiteral("actionRescanExperiments"))->trigger();
    QCOMPARE(statusCounts(*window), QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 1"));
    QVERIFY(refusedBoxes().isEmpty()); // the store tells while it scans
    // An empty file name is the answer for an instrument without an unfinished record, so the
    // refused test does not stand in the way of a new one.
    QVERIFY(ExperimentManager::instance()->checkForUnfinished(QStringLiteral("INSTR2@ttyUSB91")).fileName.isEmpty());
    QVERIFY(QFile::exists(folder + QStringLiteral("/refused/") + bad.fileName));
}

void TestMainWindow::warningDoesNotWait()
{
    Boxes boxes;
    LabWindow window;
    // Has to return with the box already on screen. No event loop runs here and nobody would press
    // a button, so a box that waits would hang the test.
    window.showWarning(QStringLiteral("Нет связи с прибором INSTR1@ttyUSB90"));
    const QList<QMessageBox *> shown = window.findChildren<QMessageBox *>();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first()->isVisible());
    QVERIFY(!shown.first()->isModal());
    // The icon is Information although the title reads as a warning; both are fixed by this test.
    QCOMPARE(shown.first()->icon(), QMessageBox::Information);
    QCOMPARE(shown.first()->windowTitle(), QStringLiteral("Предупреждение"));
    QCOMPARE(shown.first()->text(), QStringLiteral("Нет связи с прибором INSTR1@ttyUSB90"));
    QVERIFY(boxes.asked.isEmpty());
}

// A warning raised by an engine object on an instrument's tab opens the
// window's box headed by the instrument; one outside the window opens nothing.
void TestMainWindow::engineWarningNamesTheInstrument()
{
    Boxes boxes;
    FramePrompts prompts;
    LabWindow window;
    // Created without a parent; addTab() below hands it to the tab widget, which deletes it with
    // the window.
    auto *page = new QWidget;
    auto *panel = new QWidget(page);
    tabs(window)->addTab(page, QStringLiteral("INSTR1@ttyUSB90"));
    // The parents run operation, experiment, panel, page, and that chain ties the warning to the
    // tab. These two live on the stack and are declared after the window, so they are destroyed
    // first and leave their parents; in the reverse order the panel would delete a stack object.
    QObject experiment(panel);
    QObject operation(&experiment);
    GlobalHelper::showWarning(&operation, QStringLiteral("Проверьте образец"));
    QList<QMessageBox *> shown = window.findChildren<QMessageBox *>();
    QCOMPARE(shown.size(), 1);
    // The heading is the tab's text, on a line of its own above the message.
    QCOMPARE(shown.first()->text(), QStringLiteral("INSTR1@ttyUSB90\nПроверьте образец"));
    QVERIFY(!shown.first()->isModal());

    QObject outside;
    GlobalHelper::showWarning(&outside, QStringLiteral("Проверьте образец"));
    // The object without a parent leads to no tab: the count stays 1, which is the box from the
    // first warning.
    QCOMPARE(window.findChildren<QMessageBox *>().size(), 1);
    QVERIFY(boxes.asked.isEmpty());
}

void TestMainWindow::manualRestoreOpensOnce()
{
    Boxes boxes;
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QAction *action = window->findChild<QAction *>(QStringLiteral("actionManualRestore"));
    action->trigger();
    // The second trigger comes while the dialog of the first is still open and must not create
    // another.
    action->trigger();
    QList<ManualRestoreDialog *> dialogs = window->findChildren<ManualRestoreDialog *>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->isVisible());
    QVERIFY(!dialogs.first()->isModal());
    // Closed (and deleted), it can be opened again.
    QPointer<ManualRestoreDialog> first = dialogs.first();
    first->close();
    // The deletion may need the event loop. Waiting for it also keeps the old dialog out of the
    // count after the third trigger.
    QTRY_VERIFY(first.isNull());
    action->trigger();
    QCOMPARE(window->findChildren<ManualRestoreDialog *>().size(), 1);
}

void TestMainWindow::busDebugWindowGoesWithTheMainWindow()
{
    Boxes boxes;
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    window->findChild<QAction *>(QStringLiteral("actDebugMinibus"))->trigger();
    // Found through findChild(), so the view is a child of the main window, yet isWindow() below
    // requires it to be a top-level window of its own.
    QPointer<MinibusStatView> view = window->findChild<MinibusStatView *>();
    QVERIFY(view);
    QVERIFY(view->isWindow());
    QVERIFY(view->isVisible());
    QCOMPARE(view->windowTitle(), QStringLiteral("Отладка minibus"));
    // Deleting the window deletes its children at once, so the view is checked without a wait. One
    // without this parent would stay open after the main window had gone.
    window.reset();
    QVERIFY(view.isNull());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
