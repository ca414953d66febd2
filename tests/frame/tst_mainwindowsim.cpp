// The main window against the simulated controller board on a /dev/ttyUSB9N
// port: the tiles of the boards found, the instrument tabs with the test-type
// menu of the model, closing them, the help tips that belong to them,
// resuming unfinished experiments, and an exit that leaves every drive of the
// running tests still.

#include "AbstractExperiment.h"
#include "AbstractExperimentView.h"
#include "ApplicationDir.h"
#include "ExperimentRegistry.h"
#include "ClientManager.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "ExperimentMenu.h"
#include "FramePrompts.h"
#include "HelpManager.h"
#include "HelpTipDialog.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentGrid.h"
#include "InstrumentManager.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "ProgressLabel.h"
#include "RestoreManager.h"
#include "Resources.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Stepper.h"
#include "StepperUnit.h"
#include "TestSupport.h"
#include "Volumeter.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTabBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>
#include <memory>

using Measurements::Speed;
using TestSupport::SimulatorFixture;

using namespace MainWindowRig;

namespace {

// Where each of `values` starts across its line (in px from the text's left
// edge) as a box's label lays the text out, rich or plain, in the program's
// font; a value not found is left out.
QList<int> valueStarts(const QString &text, const QStringList &values)
{
    QTextDocument document;
    document.setDefaultFont(QApplication::font("QLabel"));
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    // Laid out whole (the layout is made as it is asked for).
    document.size();
    QList<int> starts;
    for (const QString &value : values) {
        const QTextCursor found = document.find(value);
        if (found.isNull())
            continue;
        const QTextBlock block = document.findBlock(found.selectionStart());
        const int inBlock = found.selectionStart() - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(inBlock);
        if (!line.isValid())
            continue;
        starts << qRound(document.documentLayout()->blockBoundingRect(block).x() + line.cursorToX(inBlock));
    }
    return starts;
}

// Where the tile's status text is cut, or an empty text: its lines (wrapped
// where the text is wider than the tile) lie whole within the label, and the
// label within the tile.
QString statusCut(InstrumentButton *tile)
{
    const auto *label = tile->findChild<QLabel *>(QStringLiteral("lblStatus"));
    const QRect inTile(label->mapTo(tile, QPoint(0, 0)), label->size());
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
    if (tile->rect().contains(inTile) && label->contentsRect().contains(text))
        return QString();
    return QStringLiteral("\"%1\" needs %2x%3 at %4,%5 in its label of %6x%7 at %8,%9 in the tile of %10x%11")
        .arg(label->text())
        .arg(text.width())
        .arg(text.height())
        .arg(text.x())
        .arg(text.y())
        .arg(label->width())
        .arg(label->height())
        .arg(inTile.x())
        .arg(inTile.y())
        .arg(tile->width())
        .arg(tile->height());
}

ExperimentContainer *containerAt(MainWindow &window, int index)
{
    return qobject_cast<ExperimentContainer *>(tabs(window)->widget(index));
}

} // namespace

class TestMainWindowSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tilesAndTabs();
    void tipStaysWithItsInstrumentsTab();
    void countOfInstrumentsConnectedNow();
    void closingRunningTabAsks();
    void waitingTestsShownCountedAndEndedWithTheirTab();
    void runningTestsAreNotCounted();
    void closedRunningTabStaysClosedUnderRestore();
    void restoreOptionResumesAll();
    void restoreReasonFollowsPositions();
    void cancelledResumeDeletesFiles();
    void idleRestoreSkipsRunningInstruments();
    void restoreOptionReadsPositionsFirst();
    void exitStopsEveryRunningTest();
    void haltedDrivesAreShown();
    void idleDrivesAreNotShown();
    // Last: the resume it makes reads the drives' positions of an instrument
    // that the tests above expect unread.
    void tileOfATestWaitingSinceTheSearchResumesIt();
    void windowGoesWhileATestEndsUnderIt();

private:
    // Configures addresses (e.g. "1,2") on the simulator's port and saves.
    void configure(const QString &addresses, int instrumentType = 2);
    std::unique_ptr<LabWindow> settledWindow(bool restoreOption = false);
    QString name(int address) const { return QStringLiteral("INSTR%1@%2").arg(address).arg(m_port); }
    QString writeRestoreFile(int address, ExperimentType type);
    QStringList restoreFiles() const;

    SimulatorFixture m_simulator;
    QString m_port;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMainWindowSimulator::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
    // Every test type can be set up: a bare experiment and panel.
    for (const ExperimentTypeInfo *info = experimentTypesBegin(); info != experimentTypesEnd(); ++info) {
        ExperimentRegistry::add(info->type, [](const ExperimentRegistry::Parts &parts) {
            return ExperimentRegistry::Built{new AbstractExperiment(parts.processVariables, parts.container),
                                             new AbstractExperimentView(parts.description, parts.container)};
        });
    }
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        QSKIP("/dev is not writable: the virtual port cannot be linked as /dev/ttyUSB9N");
    QVERIFY2(m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1,2,3")},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    m_port = QFileInfo(m_simulator.portName()).fileName();
}

void TestMainWindowSimulator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("restore")));
    SettingsManager::instance().setRestorePath(m_dir->filePath(QStringLiteral("restore")));
}

void TestMainWindowSimulator::cleanup()
{
    // Every instrument left ready for the next test.
    for (Instrument *instrument : InstrumentManager::instance().instruments()) {
        instrument->unsubscribeAll();
        instrument->stopAll();
        instrument->setState(Instrument::Ready);
        waitInstrumentIdle(instrument);
    }
    ApplicationDir::setOverride(QString());
    m_dir.reset();
}

void TestMainWindowSimulator::configure(const QString &addresses, int instrumentType)
{
    SettingsManager &settings = SettingsManager::instance();
    settings.setAddresses({{m_port, addresses}});
    for (int address = 1; address <= 3; ++address) {
        InstrumentConfig *config = settings.instrumentConfig(name(address));
        config->instrumentType = instrumentType;
        config->pollPeriodPort = 100;
        for (UnitConfig *unit : config->units)
            unit->reducer.stepDistance = Measurements::Length::fromMicrometers(0.3125);
    }
    QVERIFY(settings.save() != SettingsManager::SaveResult::Failed);
}

std::unique_ptr<LabWindow> TestMainWindowSimulator::settledWindow(bool restoreOption)
{
    // Nothing is asked up to the settle: no instrument has been opened yet,
    // and with the restore option no resumption asks.
    Boxes quiet(QMessageBox::Cancel);
    auto window = std::make_unique<LabWindow>();
    window->setRestoreOption(restoreOption);
    window->show();
    QTabWidget *tabWidget = tabs(*window);
    if (!QTest::qWaitFor([&] { return qobject_cast<InstrumentGrid *>(tabWidget->widget(0)) != nullptr; }, 20000))
        return nullptr;
    return quiet.asked.isEmpty() ? std::move(window) : nullptr;
}

QString TestMainWindowSimulator::writeRestoreFile(int address, ExperimentType type)
{
    RestoreSamples::Experiment r = RestoreSamples::singleRecord(type, 2, 0, 2, name(address));
    const QByteArray companion = RestoreFileWriter::companionHead(int(type)) + "</ExperimentTemplate>";
    const bool written = RestoreFileWriter::write(SettingsManager::instance().restorePath(), r.fileName,
                                                  RestoreFileWriter::singleDocument(r), {{r.templateName, companion}});
    delete r.specimen;
    return written ? r.fileName : QString();
}

QStringList TestMainWindowSimulator::restoreFiles() const
{
    return QDir(SettingsManager::instance().restorePath()).entryList(QDir::Files, QDir::Name);
}

void TestMainWindowSimulator::tilesAndTabs()
{
    configure(QStringLiteral("1,2"), 13);
    Boxes boxes(QMessageBox::No);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QVERIFY(clock.elapsed() >= 1400); // after the settle timer
    QTabWidget *tabWidget = tabs(*window);
    QCOMPARE(tabWidget->tabText(0), QStringLiteral("Подключенные устройства"));
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    const QList<InstrumentButton *> tiles = grid->findChildren<InstrumentButton *>();
    QCOMPARE(tiles.size(), 2);
    QCOMPARE(statusCounts(*window),
             QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: 0"));
    Instrument *first = InstrumentManager::instance().instrument(name(1));
    Instrument *second = InstrumentManager::instance().instrument(name(2));
    QVERIFY(first && second);
    QCOMPARE(first->type(), 13);

    // A tile opens the instrument's tab with the test-type menu of its model.
    grid->buttonForInstrument(first)->click();
    QCOMPARE(tabWidget->count(), 2);
    QCOMPARE(tabWidget->tabText(1), name(1));
    QCOMPARE(tabWidget->currentIndex(), 1);
    QPointer<ExperimentContainer> container = containerAt(*window, 1);
    QVERIFY(container);
    QCOMPARE(container->instrument(), first);
    auto *menu = container->findChild<ExperimentMenu *>();
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QPushButton *>(QStringLiteral("btnHugeTriaxialRockyExperiment"))->isHidden());
    QVERIFY(menu->findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->isHidden());

    // The second tile its own tab; a click on the first again only switches back.
    grid->buttonForInstrument(second)->click();
    QCOMPARE(tabWidget->count(), 3);
    QCOMPARE(tabWidget->tabText(2), name(2));
    grid->buttonForInstrument(first)->click();
    QCOMPARE(tabWidget->count(), 3);
    QCOMPARE(tabWidget->currentWidget(), container.data());

    // Closing the tab of an idle instrument removes it at once and releases
    // the instrument: the next click opens a new tab.
    emit tabWidget->tabCloseRequested(1);
    QCOMPARE(tabWidget->count(), 2);
    QCOMPARE(tabWidget->tabText(1), name(2));
    QTRY_VERIFY(container.isNull());
    QCOMPARE(first->state(), int(Instrument::Ready));
    grid->buttonForInstrument(first)->click();
    QCOMPARE(tabWidget->count(), 3);
    QCOMPARE(tabWidget->tabText(2), name(1));
    QVERIFY(boxes.asked.isEmpty());
}

// The status bar counts the instruments that answer now: a pulled port
// takes its instruments out of the count while their tiles say "Нет связи",
// and its return brings them back.
// A help tip belongs to its instrument's tab: it waits out of sight while
// another instrument's tab or the tiles' tab is shown and comes with a click
// on its own; with its tab closed, or for no instrument, it stays in sight.
void TestMainWindowSimulator::tipStaysWithItsInstrumentsTab()
{
    configure(QStringLiteral("1,2"));
    // The program's own prompts: tips in dialogs above the window.
    FramePrompts prompts;
    Boxes boxes(QMessageBox::No);
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    QTabBar *bar = tabWidget->tabBar();
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    Instrument *first = InstrumentManager::instance().instrument(name(1));
    Instrument *second = InstrumentManager::instance().instrument(name(2));
    QVERIFY(first && second);
    QTest::mouseClick(grid->buttonForInstrument(first), Qt::LeftButton);
    QTest::mouseClick(grid->buttonForInstrument(second), Qt::LeftButton);
    QCOMPARE(tabWidget->count(), 3);
    QCOMPARE(tabWidget->currentIndex(), 2);
    const auto clickTab = [bar](int index) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    };
    const auto tipFor = [&window](const QString &instrument) -> HelpTipDialog * {
        for (HelpTipDialog *tip : window->findChildren<HelpTipDialog *>()) {
            if (tip->instrumentName() == instrument)
                return tip;
        }
        return nullptr;
    };
    const auto confirm = [](HelpTipDialog *tip) {
        QPointer<HelpTipDialog> shown(tip);
        QTest::mouseClick(tip->findChild<QPushButton *>(QStringLiteral("btnTouchCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(shown.isNull());
    };

    // The first instrument's tip comes while the second's tab is shown.
    HelpManager::instance().addMessage(HelpTip(QStringLiteral("Установите образец"), QStringLiteral("Откройте кран.")),
                                       name(1));
    HelpTipDialog *tip = nullptr;
    QTRY_VERIFY((tip = tipFor(name(1))));
    QTest::qWait(100);
    QVERIFY(!tip->isVisible());
    // Its tab says that a tip waits there; the other tab says nothing.
    const auto marked = [tabWidget](int index) { return !tabWidget->tabIcon(index).isNull(); };
    QVERIFY(marked(1));
    QVERIFY(!marked(2));
    // (tab, in sight)
    const QList<QPair<int, bool>> clicks{{1, true}, {0, false}, {2, false}, {1, true}};
    for (const auto &click : clicks) {
        clickTab(click.first);
        QCOMPARE(tabWidget->currentIndex(), click.first);
        QVERIFY2(tip->isVisible() == click.second, qPrintable(QString::number(click.first)));
        QVERIFY2(marked(1) == !click.second, qPrintable(QString::number(click.first)));
    }
    confirm(tip);
    QVERIFY(!marked(1));

    // Out of sight again, until its tab is closed: then nothing hides it.
    clickTab(2);
    HelpManager::instance().addMessage(HelpTip(QStringLiteral("Установите образец"), QStringLiteral("Откройте кран.")),
                                       name(1));
    QTRY_VERIFY((tip = tipFor(name(1))));
    QTest::qWait(100);
    QVERIFY(!tip->isVisible());
    QTest::mouseClick(bar->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
    QTRY_COMPARE(tabWidget->count(), 2);
    QVERIFY(tip->isVisible());
    confirm(tip);

    // A tip of no instrument stands above every tab.
    HelpManager::instance().addMessage(HelpTip(QStringLiteral("Невозможно запустить испытание"), QStringLiteral("Нет места.")),
                                       QString());
    QTRY_VERIFY((tip = tipFor(QString())) && tip->isVisible());
    clickTab(0);
    QVERIFY(tip->isVisible());
    confirm(tip);
}

void TestMainWindowSimulator::countOfInstrumentsConnectedNow()
{
    configure(QStringLiteral("1,2"), 13);
    RestoreManager::instance().setReconnectionInterval(300);
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    const QString two = QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: 0");
    QCOMPARE(statusCounts(*window), two);
    auto *grid = qobject_cast<InstrumentGrid *>(tabs(*window)->widget(0));
    QVERIFY(grid);
    const QList<InstrumentButton *> tiles = grid->findChildren<InstrumentButton *>();
    QCOMPARE(tiles.size(), 2);
    auto tileSays = [&tiles](const QString &text) {
        for (InstrumentButton *tile : tiles) {
            bool found = false;
            for (QLabel *label : tile->findChildren<QLabel *>())
                found = found || label->text() == text;
            if (!found)
                return false;
        }
        return true;
    };

    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(tileSays(QStringLiteral("Нет связи")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(*window),
                              QStringLiteral("Устройств подключено: 0 \tНезавершенных экспериментов найдено: 0"),
                              15000);

    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!InstrumentManager::instance().instrument(name(1))->isConnectionLost()
                                 && !InstrumentManager::instance().instrument(name(2))->isConnectionLost(),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(*window), two, 15000);
    QVERIFY(!tileSays(QStringLiteral("Нет связи")));
    RestoreManager::instance().setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
}

void TestMainWindowSimulator::closingRunningTabAsks()
{
    configure(QStringLiteral("1,2"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    Instrument *instrument = InstrumentManager::instance().instrument(name(2));
    window->onInstrumentSelected(instrument);
    QPointer<ExperimentContainer> container = containerAt(*window, 1);
    instrument->setState(Instrument::Running);

    {
        Boxes no(QMessageBox::No);
        emit tabWidget->tabCloseRequested(1);
        QCOMPARE(no.asked.size(), 1);
        QCOMPARE(no.asked[0].title, QStringLiteral("Закрыть вкладку"));
        QCOMPARE(no.asked[0].text, QStringLiteral("Вы действительно хотите закрыть вкладку?\nНезавершенное "
                                                  "испытание на данной установке будет прервано."));
        QCOMPARE(tabWidget->count(), 2);
    }

    Boxes yes(QMessageBox::Yes);
    emit tabWidget->tabCloseRequested(1);
    QCOMPARE(yes.asked.size(), 1);
    QCOMPARE(tabWidget->count(), 1);
    // The instrument left the list and a new search runs.
    QVERIFY(!InstrumentManager::instance().instrumentNames().contains(name(2)) ||
            InstrumentManager::instance().instrument(name(2)) != instrument);
    QVERIFY(qobject_cast<ProgressLabel *>(tabWidget->widget(0)));
    QTRY_VERIFY(container.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InstrumentGrid *>(tabWidget->widget(0)), 20000);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 2);
}

// An unfinished test the operator has not resumed waits: its tile says so
// and the status bar counts it, also one whose record was written since the
// search (a stage that failed and waits to run again). Resumed, it still
// waits for the operator; its tab closed with "Да" ends it: its files go,
// the count drops, the tile reads "Готово" and opens a new test.
void TestMainWindowSimulator::waitingTestsShownCountedAndEndedWithTheirTab()
{
    const QString waits = QStringLiteral("Испытание ожидает продолжения");
    const QString ready = QStringLiteral("Готово");
    const auto counts = [](int unfinished) {
        return QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: %1").arg(unfinished);
    };
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::CompressionStatic).isEmpty());
    // The program's own look, as its start sets it: the tiles' fonts.
    const QString lookBefore = qApp->styleSheet();
    qApp->setStyleSheet(Resources::styleSheet());
    const auto restoreLook = qScopeGuard([&lookBefore] { qApp->setStyleSheet(lookBefore); });
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    QVERIFY(grid);
    InstrumentButton *tiles[] = {grid->buttonForInstrument(InstrumentManager::instance().instrument(name(1))),
                                 grid->buttonForInstrument(InstrumentManager::instance().instrument(name(2)))};
    QVERIFY(tiles[0] && tiles[1]);
    const auto status = [](InstrumentButton *tile) {
        return tile->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
    };
    QCOMPARE(status(tiles[0]), waits);
    QCOMPARE(status(tiles[1]), ready);
    QCOMPARE(statusCounts(*window), counts(1));
    QTRY_COMPARE(statusCut(tiles[0]), QString());

    // A record written now, as a failed stage leaves it.
    QVERIFY(!writeRestoreFile(2, ExperimentType::Triaxial).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(*window), counts(2), 10000);
    QCOMPARE(status(tiles[1]), waits);

    // Resumed, the first test waits for the operator in its tab.
    {
        Boxes ok(QMessageBox::Ok);
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 2, 15000);
        QCOMPARE(ok.asked.size(), 1);
    }
    QPointer<ExperimentContainer> container = containerAt(*window, 1);
    QVERIFY(container && container->isInRestoreMode());
    QCOMPARE(statusCounts(*window), counts(2));
    QWidget *close = tabWidget->tabBar()->tabButton(1, QTabBar::RightSide);
    QVERIFY(close);
    {
        Boxes no(QMessageBox::No);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(no.asked.size(), 1);
        QCOMPARE(no.asked[0].title, QStringLiteral("Закрыть вкладку"));
        QCOMPARE(tabWidget->count(), 2);
    }
    {
        Boxes yes(QMessageBox::Yes);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(yes.asked.size(), 1);
    }
    QTRY_VERIFY(container.isNull());
    QCOMPARE(tabWidget->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(*window), counts(1), 10000);
    QCOMPARE(status(tiles[0]), ready);
    QCOMPARE(status(tiles[1]), waits);
    for (const QString &file : restoreFiles())
        QVERIFY2(!file.startsWith(name(1) + QLatin1Char('-')), qPrintable(file));
    // The tile opens a new test: nothing asked.
    Boxes none(QMessageBox::Cancel);
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    QCOMPARE(tabWidget->count(), 2);
    QVERIFY(none.asked.isEmpty());
    QVERIFY(!containerAt(*window, 1)->isInRestoreMode());
}

// The status bar counts the tests that wait for the operator: a resumed
// test counts while it waits in its tab and not while it runs, as a fresh
// test that runs with its restore file written; a run that stops with its
// file left (a failed stage) counts again.
void TestMainWindowSimulator::runningTestsAreNotCounted()
{
    const auto counts = [](int unfinished) {
        return QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: %1").arg(unfinished);
    };
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::CompressionStatic).isEmpty());
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    QVERIFY(grid);
    Instrument *resumed = InstrumentManager::instance().instrument(name(1));
    Instrument *fresh = InstrumentManager::instance().instrument(name(2));
    QVERIFY(resumed && fresh);
    QCOMPARE(statusCounts(*window), counts(1));
    {
        Boxes ok(QMessageBox::Ok);
        QTest::mouseClick(grid->buttonForInstrument(resumed), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 2, 15000);
        QCOMPARE(ok.asked.size(), 1);
    }
    QVERIFY(containerAt(*window, 1)->isInRestoreMode());
    QCOMPARE(statusCounts(*window), counts(1));
    // The resumed test runs (the bare panels of this rig run nothing: the
    // instrument's state is what a run sets).
    resumed->setState(Instrument::Running);
    QTRY_COMPARE(statusCounts(*window), counts(0));

    // A fresh test on the other instrument: its run writes its restore file.
    {
        Boxes none(QMessageBox::Cancel);
        QTest::mouseClick(grid->buttonForInstrument(fresh), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 3, 15000);
        QVERIFY(none.asked.isEmpty());
    }
    fresh->setState(Instrument::Running);
    QVERIFY(!writeRestoreFile(2, ExperimentType::CompressionStatic).isEmpty());
    // Found by a search too, neither running test counts.
    window->findChild<QAction *>(QStringLiteral("actionRescanExperiments"))->trigger();
    QCOMPARE(statusCounts(*window), counts(0));

    // The resumed run fails, its record left: it waits again.
    resumed->setState(Instrument::Failed);
    QTRY_COMPARE(statusCounts(*window), counts(1));
    fresh->setState(Instrument::Ready);
    QTRY_COMPARE(statusCounts(*window), counts(2));
}

// Under the "restore" option a resumed test runs; the operator closes its tab
// with "Да": the search and the rescan that follow leave it closed, and the
// test is not started again. Its restore files go as a finished test's do: a
// click on the tile opens a new test, nothing asked, and the program started
// again with the restore option does not resume it.
void TestMainWindowSimulator::closedRunningTabStaysClosedUnderRestore()
{
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::CompressionStatic).isEmpty());
    std::unique_ptr<LabWindow> window = settledWindow(true);
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 2, 15000);
    QPointer<ExperimentContainer> container = containerAt(*window, 1);
    QVERIFY(container && container->isInRestoreMode());
    Instrument *instrument = container->instrument();
    QCOMPARE(instrument->name(), name(1));
    instrument->setState(Instrument::Running);

    // The tab's close button, "Да".
    Boxes yes(QMessageBox::Yes);
    QWidget *close = tabWidget->tabBar()->tabButton(1, QTabBar::RightSide);
    QVERIFY(close && close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(yes.asked.size(), 1);
    QCOMPARE(yes.asked[0].title, QStringLiteral("Закрыть вкладку"));
    QCOMPARE(tabWidget->count(), 1);
    QTRY_VERIFY(container.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InstrumentGrid *>(tabWidget->widget(0)), 20000);

    // The instrument found again has told where its drives stand: a resume
    // would have waited for no more than that.
    Instrument *found = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((found = InstrumentManager::instance().instrument(name(1))) != nullptr, 15000);
    const InstrumentUnits units = found->units();
    const QList<StepperUnit *> drives{units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (StepperUnit *drive : drives) {
        QVERIFY(drive);
        drive->stepper()->requestPosition();
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(drives.begin(), drives.end(),
                                         [](StepperUnit *drive) { return drive->stepper()->positionKnown(); }),
                             15000);
    QCoreApplication::processEvents();
    QCOMPARE(tabWidget->count(), 1);
    QCOMPARE(found->state(), int(Instrument::Ready));
    QCOMPARE(yes.asked.size(), 1);
    // The test is over: its restore files went as a finished test's do.
    QCOMPARE(restoreFiles(), QStringList());

    // The operator's click on the tile gives a new test, nothing asked.
    Boxes cancel(QMessageBox::Cancel);
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    QTest::mouseClick(grid->buttonForInstrument(found), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 2, 15000);
    QVERIFY(!containerAt(*window, 1)->isInRestoreMode());
    QCOMPARE(cancel.asked.size(), 0);

    // The program ends and starts again with the restore option: the test
    // the operator ended is not resumed.
    window.reset();
    for (Instrument *each : InstrumentManager::instance().instruments())
        each->setState(Instrument::Ready);
    window = settledWindow(true);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(*window),
                              QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: 0"), 15000);
    QTest::qWait(2000);
    QCOMPARE(tabs(*window)->count(), 1);
    QCOMPARE(restoreFiles(), QStringList());
}

void TestMainWindowSimulator::restoreOptionResumesAll()
{
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::CompressionStatic).isEmpty());
    QVERIFY(!writeRestoreFile(2, ExperimentType::ShearStatic).isEmpty());
    Boxes boxes(QMessageBox::Cancel);
    std::unique_ptr<LabWindow> window = settledWindow(true);
    QVERIFY(window);

    // Both open without a question, each resumed (once its drives have told
    // where they stand); the second is current.
    QTabWidget *tabWidget = tabs(*window);
    QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 3, 15000);
    QVERIFY(boxes.asked.isEmpty());
    QCOMPARE(tabWidget->tabText(1), name(1));
    QCOMPARE(tabWidget->tabText(2), name(2));
    QCOMPARE(tabWidget->currentIndex(), 2);
    const ExperimentType types[] = {ExperimentType::CompressionStatic, ExperimentType::ShearStatic};
    for (int i = 1; i <= 2; ++i) {
        ExperimentContainer *container = containerAt(*window, i);
        QVERIFY(container->isInRestoreMode());
        QCOMPARE(container->experimentType(), int(types[i - 1]));
        QCOMPARE(container->resumedExperiment().instrumentName, name(i));
        QVERIFY(container->resumedExperiment().unfinished);
        // A board fresh from power-up: every position 0, the positions are lost.
        QCOMPARE(container->resumedExperiment().restoreReason, 2);
    }
    QCOMPARE(statusCounts(*window),
             QStringLiteral("Устройств подключено: 2 \tНезавершенных экспериментов найдено: 2"));
    QCOMPARE(restoreFiles().size(), 4); // resuming keeps the files
}

void TestMainWindowSimulator::restoreReasonFollowsPositions()
{
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::CompressionStatic).isEmpty());
    QVERIFY(!writeRestoreFile(2, ExperimentType::CompressionStatic).isEmpty());
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    // Instrument 2's cell volumeter moves a little: one position is not 0.
    Instrument *moved = InstrumentManager::instance().instrument(name(2));
    QVERIFY(moved->hardReset());
    QVERIFY(moved->units().cellVolumeter->moveUp(Speed::fromMillimetersPerMinute(10.0)));
    QTest::qWait(200);
    QVERIFY(moved->units().cellVolumeter->stop());
    QVERIFY(drivePositions(moved).at(2) != 0);
    QVERIFY(moved->units().cellVolumeter->position().toMillimeters() != 0.0);
    Instrument *still = InstrumentManager::instance().instrument(name(1));
    QVERIFY(still->hardReset());
    QCOMPARE(drivePositions(still), (QList<int>{0, 0, 0, 0}));

    Boxes ok(QMessageBox::Ok);
    window->onInstrumentSelected(moved);
    window->onInstrumentSelected(still);
    QCOMPARE(ok.asked.size(), 2);
    // The question gives the record's date, type and stage, each value
    // under the one above it.
    const ExperimentManager::Experiment &asked = containerAt(*window, 1)->resumedExperiment();
    QVERIFY(!asked.stageText.isEmpty());
    const QStringList values{QStringLiteral("05.03.2024 14:07:09"), asked.typeText, asked.stageText};
    QCOMPARE(QTextDocumentFragment::fromHtml(ok.asked[0].text).toPlainText().simplified(),
             QStringLiteral("На приборе найден незавершённый эксперимент. Дата эксперимента: %1 Тип "
                            "эксперимента: %2 Этап: %3")
                 .arg(values.at(0), values.at(1), values.at(2)));
    const QList<int> starts = valueStarts(ok.asked[0].text, values);
    QVERIFY2(starts.size() == 3 && starts.count(starts.first()) == 3,
             qPrintable(QStringLiteral("the values start at %1 px")
                            .arg(QStringList{QString::number(starts.value(0)), QString::number(starts.value(1)),
                                             QString::number(starts.value(2))}
                                     .join(QStringLiteral(", ")))));
    QCOMPARE(ok.asked[0].informativeText, QStringLiteral("Вы желаете продолжить эксперимент?"));
    QCOMPARE(ok.asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(ok.asked[0].defaultButton, QMessageBox::Ok);
    QVERIFY(ok.asked[0].parent == nullptr);
    QCOMPARE(containerAt(*window, 1)->resumedExperiment().restoreReason, 1);
    QCOMPARE(containerAt(*window, 2)->resumedExperiment().restoreReason, 2);
    QVERIFY(!containerAt(*window, 1)->resumedExperiment().typeText.isEmpty());
    // The record is taken: asking again finds it no longer unfinished.
    QVERIFY(!ExperimentManager::instance()->checkForUnfinished(name(2)).unfinished);
}

void TestMainWindowSimulator::cancelledResumeDeletesFiles()
{
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::ShearStatic).isEmpty());
    const QString kept = writeRestoreFile(2, ExperimentType::ShearStatic);
    QVERIFY(!kept.isEmpty());
    QFile unrelated(QDir(SettingsManager::instance().restorePath()).filePath(name(1) + QStringLiteral("-notes.txt")));
    QVERIFY(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QCOMPARE(restoreFiles().size(), 5);

    Boxes cancel(QMessageBox::Cancel);
    Instrument *instrument = InstrumentManager::instance().instrument(name(1));
    window->onInstrumentSelected(instrument);
    QCOMPARE(cancel.asked.size(), 1);
    // Instrument 1's restore file and template are gone, the rest stays.
    QStringList left = restoreFiles();
    QCOMPARE(left.size(), 3);
    QVERIFY(left.contains(kept));
    QVERIFY(left.contains(name(1) + QStringLiteral("-notes.txt")));
    for (const QString &file : left)
        QVERIFY2(!file.startsWith(name(1) + QLatin1Char('-')) || !file.endsWith(QLatin1String(".xml")), qPrintable(file));
    // An empty container; the next click only switches to it.
    QCOMPARE(tabs(*window)->count(), 2);
    QVERIFY(!containerAt(*window, 1)->isInRestoreMode());
    window->onInstrumentSelected(instrument);
    QCOMPARE(cancel.asked.size(), 1);
    QCOMPARE(tabs(*window)->count(), 2);
    QCOMPARE(ExperimentManager::instance()->experimentCount(), 1);
}

void TestMainWindowSimulator::idleRestoreSkipsRunningInstruments()
{
    configure(QStringLiteral("1,2"));
    QVERIFY(!writeRestoreFile(1, ExperimentType::ShearStatic).isEmpty());
    QVERIFY(!writeRestoreFile(2, ExperimentType::ShearStatic).isEmpty());
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    InstrumentManager::instance().instrument(name(1))->setState(Instrument::Running);
    window->setRestoreOption(true);
    Boxes boxes(QMessageBox::Cancel);
    window->onIdleTimeout();
    QVERIFY(boxes.asked.isEmpty());
    QCOMPARE(tabs(*window)->count(), 2);
    QCOMPARE(tabs(*window)->tabText(1), name(2));
    QVERIFY(containerAt(*window, 1)->isInRestoreMode());
}

void TestMainWindowSimulator::restoreOptionReadsPositionsFirst()
{
    // Instrument 3 is new to this program run: none of its drives has
    // reported a position yet. Its board kept the frame's count from before
    // the restart.
    configure(QStringLiteral("3"));
    QVERIFY(!InstrumentManager::instance().instrument(name(3)));
    QVERIFY(!writeRestoreFile(3, ExperimentType::CompressionStatic).isEmpty());
    QVERIFY(m_simulator.setDriveCounter(QStringLiteral("ActLoad0"), 1200));
    Boxes boxes(QMessageBox::Cancel);
    std::unique_ptr<LabWindow> window = settledWindow(true);
    QVERIFY(window);

    // Resumed with the positions kept: the frame's deformation goes on from
    // where the board says the frame stands, not from a new zero.
    QTRY_COMPARE_WITH_TIMEOUT(tabs(*window)->count(), 2, 15000);
    ExperimentContainer *container = containerAt(*window, 1);
    QVERIFY(container->isInRestoreMode());
    QCOMPARE(container->resumedExperiment().restoreReason, 1);
    QVERIFY(boxes.asked.isEmpty());
    QVERIFY(m_simulator.setDriveCounter(QStringLiteral("ActLoad0"), 0));
}

void TestMainWindowSimulator::exitStopsEveryRunningTest()
{
    configure(QStringLiteral("1-3"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 3);

    // Three running tests on neighbouring tabs, every drive moving.
    const QList<Instrument *> instruments = InstrumentManager::instance().instruments();
    for (Instrument *instrument : instruments) {
        window->onInstrumentSelected(instrument);
        QVERIFY(instrument->hardReset());
        instrument->setState(Instrument::Running);
        const InstrumentUnits units = instrument->units();
        units.loadFrame->subscribeSensors(true);
        QVERIFY(units.loadFrame->moveDown(Speed::fromMillimetersPerMinute(10.0)));
        QVERIFY(units.shearDevice->moveDown(Speed::fromMillimetersPerMinute(10.0)));
        QVERIFY(units.cellVolumeter->moveUp(Speed::fromMillimetersPerMinute(10.0)));
        QVERIFY(units.poreVolumeter->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    }
    QCOMPARE(tabs(*window)->count(), 4);
    QMap<Instrument *, QList<int>> running;
    for (Instrument *instrument : instruments)
        running[instrument] = drivePositions(instrument);
    QTest::qWait(300);
    for (Instrument *instrument : instruments)
        QVERIFY(drivePositions(instrument) != running[instrument]);

    // "Выход", Yes: the event loop ends with 0 once the stop commands are out.
    Boxes yes(QMessageBox::Yes);
    QCOMPARE(exitThroughEventLoop(*window, 20000), 0);
    // When the event loop ends nothing is left to send: the program goes
    // right after, so a command still queued would never reach its board.
    for (Instrument *instrument : instruments) {
        QCOMPARE(instrument->client()->queueSize(), 0);
        QCOMPARE(instrument->client()->state(), int(InstrumentClient::Idle));
    }
    QCOMPARE(yes.asked.size(), 1);
    // With tests running, Return in the question means No.
    QCOMPARE(yes.asked[0].defaultButton, QMessageBox::No);
    QCOMPARE(tabs(*window)->count(), 1);

    // The simulated boards: every drive of every instrument stands still.
    for (Instrument *instrument : instruments) {
        const QList<int> stopped = drivePositions(instrument);
        QTest::qWait(300);
        QCOMPARE(drivePositions(instrument), stopped);
    }
}

// A rock test left loading by a killed program: the window that starts next
// halts the frame and tells the operator on screen, naming the instrument and
// the drive that moved, in a notice that does not wait. The instrument beside
// it, whose drives stood, is not named.
void TestMainWindowSimulator::haltedDrivesAreShown()
{
    const QString frameDrive = QStringLiteral("ActLoad0");
    // The rock test is the one program on the port: this one, as the earlier
    // tests left it, lets it go.
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
    {
        QProcess rockTest;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        rockTest.setProcessEnvironment(environment);
        rockTest.start(QStringLiteral(KORVEN_ROCK_LOADING_PROGRAM),
                       {QStringLiteral("--rock-loading"), m_simulator.portName()});
        QVERIFY(rockTest.waitForStarted(15000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += rockTest.readAllStandardOutput()).contains("loading"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_simulator.driveState(frameDrive).rateStepsPerSecond != 0.0, 15000);
        QVERIFY(TestSupport::killAndWait(rockTest));
    }
    QVERIFY(m_simulator.driveState(frameDrive).rateStepsPerSecond != 0.0);

    configure(QStringLiteral("1,2"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(frameDrive, 1, 1000).rateStepsPerSecond, 0.0, 15000);
    QMessageBox *notice = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((notice = window->findChild<QMessageBox *>(QStringLiteral("haltedDrivesBox")))
                                 && notice->isVisible(),
                             15000);
    QVERIFY(!notice->isModal());
    QVERIFY2(notice->text().contains(name(1)), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QStringLiteral("приводы двигались и остановлены")), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QStringLiteral("Остановлены: силовая рама.")), qPrintable(notice->text()));
    // The frame ran at a speed: no regulator held its load, and the notice
    // names the force it read once halted.
    QVERIFY2(notice->text().contains(QStringLiteral("Нагрузка на образце по последнему показанию: силовая рама ")),
             qPrintable(notice->text()));
    QVERIFY2(!notice->text().contains(QStringLiteral("регулятор")), qPrintable(notice->text()));
    // Every read and halt of the start-up has been answered: one notice, for
    // the one instrument.
    QTRY_VERIFY_WITH_TIMEOUT(!window->laboratory().isScanning(), 30000);
    for (int address : {1, 2}) {
        Instrument *instrument = InstrumentManager::instance().instrument(name(address));
        QVERIFY(instrument);
        QVERIFY(waitQueuedRequests(instrument->client(), 15000));
    }
    QCoreApplication::processEvents();
    QCOMPARE(window->findChildren<QMessageBox *>(QStringLiteral("haltedDrivesBox")).size(), 1);
}

// Instruments whose drives stand are halted at every start as well (a drive
// left running is not known before): no notice comes for them.
void TestMainWindowSimulator::idleDrivesAreNotShown()
{
    for (int address : {1, 2, 3})
        QCOMPARE(m_simulator.driveState(QStringLiteral("ActLoad0"), address).rateStepsPerSecond, 0.0);
    configure(QStringLiteral("1,2,3"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->laboratory().isScanning(), 30000);
    for (int address : {1, 2, 3}) {
        Instrument *instrument = InstrumentManager::instance().instrument(name(address));
        QVERIFY(instrument);
        QVERIFY(waitQueuedRequests(instrument->client(), 15000));
    }
    QCoreApplication::processEvents();
    QVERIFY(!window->findChild<QMessageBox *>(QStringLiteral("haltedDrivesBox")));
}

// A record written after the search (a stage that failed in this session and
// waits to run again): its tile says the test waits, and a click on it
// resumes that test, asked as after a restart, not a new test.
void TestMainWindowSimulator::tileOfATestWaitingSinceTheSearchResumesIt()
{
    configure(QStringLiteral("1,2"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    QTabWidget *tabWidget = tabs(*window);
    auto *grid = qobject_cast<InstrumentGrid *>(tabWidget->widget(0));
    QVERIFY(grid);
    InstrumentButton *tile = grid->buttonForInstrument(InstrumentManager::instance().instrument(name(2)));
    QVERIFY(tile);
    QVERIFY(!writeRestoreFile(2, ExperimentType::Triaxial).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(tile->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
                              QStringLiteral("Испытание ожидает продолжения"), 10000);
    {
        Boxes ok(QMessageBox::Ok);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(tabWidget->count(), 2, 15000);
        QCOMPARE(ok.asked.size(), 1);
        QVERIFY2(QTextDocumentFragment::fromHtml(ok.asked[0].text)
                     .toPlainText()
                     .startsWith(QStringLiteral("На приборе найден незавершённый эксперимент.")),
                 qPrintable(ok.asked[0].text));
    }
    QVERIFY(containerAt(*window, 1)->isInRestoreMode());
}

// The tabs' tests end as the window's children go (the program's exit, a
// test's window torn down): the state their instruments change then reaches
// a window half taken down, which must not count anything any more.
void TestMainWindowSimulator::windowGoesWhileATestEndsUnderIt()
{
    configure(QStringLiteral("1"));
    std::unique_ptr<LabWindow> window = settledWindow();
    QVERIFY(window);
    Instrument *instrument = InstrumentManager::instance().instruments().value(0);
    QVERIFY(instrument);
    window->onInstrumentSelected(instrument);
    instrument->setState(Instrument::Running);
    // The last of the window's children to go ends its instrument's test,
    // whose panel takes its restore file's closing mark off as it goes.
    auto *ending = new QObject(window.get());
    connect(ending, &QObject::destroyed, instrument, [instrument] {
        instrument->setState(Instrument::Ready);
        ExperimentManager::instance()->setClosing(QStringLiteral("closing.xml"), true);
        ExperimentManager::instance()->setClosing(QStringLiteral("closing.xml"), false);
    });
    window.reset();
}

QTEST_MAIN(TestMainWindowSimulator)
#include "tst_mainwindowsim.moc"
