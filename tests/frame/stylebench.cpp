// How long the GUI thread stands still when the operator opens "Помощь →
// Редактировать стили..." with seven test panels open in the main window, and
// when he applies the style sheet from it: unchanged (Return on "Применить")
// and edited (a colour changed, "Применить" clicked). Each tab holds an
// instrument on a board of its own on a pseudo-terminal, its panel set up by
// the tab's container as the operator's choice of the test type and specimen
// sets it up: static compression, relaxation, double compression, direct shear
// of both variants, the automatic triaxial test with its stages and the rock
// triaxial test. The window is shown offscreen at 1280×900.
//
// The measure is the longest gap of a 20 ms heartbeat timer while the action
// and the turns of the event loop after it run (layouts, painting).
//
//   QT_QPA_PLATFORM=offscreen build/tests/frame/stylebench [edits]
//
// Target: no gap over 250 ms in any step. Exits with 1 on a miss, 2 when the
// window cannot be set up.

#include "ApplicationDir.h"
#include "CompressionViews.h"
#include "ExperimentContainer.h"
#include "ExperimentMenu.h"
#include "ExperimentType.h"
#include "FakeBoard.h"
#include "Instrument.h"
#include "MainWindowRig.h"
#include "MinibusClient.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "SimpleSpecimenEditor.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TriaxialViews.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <list>

using namespace Measurements;
using MainWindowRig::LabWindow;

namespace {

constexpr double GapTargetMs = 250.0;
constexpr int HeartbeatMs = 20;
// The turns of the event loop measured after each action.
constexpr int SettleMs = 800;

// One instrument tab: a board, its port and instrument, and the container
// that sets the test up.
struct Tab
{
    explicit Tab(quint8 address) : bus(board.portName(), false, 1), instrument(address, &bus) {}
    FakeBoard board;
    MinibusClient bus;
    Instrument instrument;
};

// The test set up in the tab's container the way the operator does it: the
// type chosen in the menu, the specimen entered in the editor (twice for a
// double test on the double frame).
bool setUp(ExperimentContainer *container, ExperimentType type)
{
    ExperimentMenu *menu = container->findChild<ExperimentMenu *>();
    if (!menu)
        return false;
    emit menu->experimentSelected(int(type));
    for (int specimen = 0; specimen < 2 && !container->view(); ++specimen) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<SimpleSpecimenEditor *> editors = container->findChildren<SimpleSpecimenEditor *>();
        if (editors.isEmpty())
            return false;
        auto *entered = new Specimen;
        entered->setDiameter(Length::fromMillimeters(71.4));
        entered->setHeight(Length::fromMillimeters(20.0));
        emit editors.last()->specimenSelected(entered, nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return container->view() != nullptr;
}

// The longest gap between the ticks of a 20 ms timer from the action on,
// through the turns of the event loop after it.
double longestGap(const std::function<void()> &action)
{
    QElapsedTimer since;
    double worst = 0.0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        worst = std::max(worst, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    heartbeat.start(HeartbeatMs);
    since.start();
    QTimer::singleShot(3 * HeartbeatMs, action);
    QTest::qWait(SettleMs);
    heartbeat.stop();
    return std::max(worst, since.nsecsElapsed() / 1e6);
}

template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    Resources::init();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    app.setStyleSheet(Resources::styleSheet());
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
    const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    ApplicationDir::setOverride(folder.path());
    SettingsManager::instance().setRestorePath(folder.path());
    SettingsManager::instance().setTestDataPath(folder.path());

    // The instruments outlive the window and its panels.
    std::list<Tab> instruments;
    LabWindow window;
    window.resize(1280, 900);
    window.show();
    QTabWidget *tabs = MainWindowRig::tabs(window);
    // The first search finds nothing and settles.
    QTest::qWait(1000);

    const ExperimentType types[] = {ExperimentType::CompressionStatic, ExperimentType::Relaxation,
                                    ExperimentType::DoubleThawed,      ExperimentType::ShearStatic,
                                    ExperimentType::ShearStaticM1,     ExperimentType::Triaxial,
                                    ExperimentType::TriaxialRock};
    quint8 address = 1;
    for (ExperimentType type : types) {
        instruments.emplace_back(address++);
        auto *container = new ExperimentContainer(&instruments.back().instrument, tabs);
        tabs->addTab(container, QStringLiteral("INSTR%1").arg(address - 1));
        if (!setUp(container, type)) {
            std::fprintf(stderr, "the panel of type %d was not set up\n", int(type));
            return 2;
        }
        tabs->setCurrentWidget(container);
        QTest::qWait(100);
    }
    tabs->setCurrentIndex(tabs->count() - 1);
    QTest::qWait(500);
    const int widgets = QApplication::allWidgets().size();

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("style sheet editor over seven panels (%d widgets, load %s)\n", widgets, loadavg.constData());

    QWidget *dialog = nullptr;
    const double opening = longestGap([&] {
        window.findChild<QAction *>(QStringLiteral("actionStylesEdit"))->trigger();
        dialog = window.findChild<QWidget *>(QStringLiteral("StyleEditDialog"));
    });
    auto *editor = child<QPlainTextEdit>(dialog, "editStyleEdit");
    auto *apply = child<QPushButton>(dialog, "btnApply");
    if (!editor || !apply) {
        std::fprintf(stderr, "the style sheet editor did not open\n");
        return 2;
    }
    std::printf("  opening the editor: longest gap %.0f ms\n", opening);

    const double unchanged = longestGap([&] {
        apply->setFocus();
        QTest::keyClick(apply, Qt::Key_Return);
    });
    std::printf("  Return with the sheet unchanged: longest gap %.0f ms\n", unchanged);

    // An edit the operator sees: the background of every panel's frame; back
    // and forth.
    const QString original = editor->toPlainText();
    const QString marker = QStringLiteral("background-color");
    const int at = original.indexOf(marker);
    if (at < 0) {
        std::fprintf(stderr, "the style sheet sets no background colour\n");
        return 2;
    }
    double edited = 0.0;
    for (int edit = 0; edit < edits; ++edit) {
        QString sheet = original;
        if (edit % 2 == 0)
            sheet.insert(at, QStringLiteral("color: #203040; "));
        editor->setPlainText(sheet);
        const double gap = longestGap([&] { QTest::mouseClick(apply, Qt::LeftButton); });
        std::printf("  applying an edited sheet (%d): longest gap %.0f ms\n", edit + 1, gap);
        edited = std::max(edited, gap);
    }

    const double worst = std::max({opening, unchanged, edited});
    const bool met = worst <= GapTargetMs;
    std::printf("target: no gap over %.0f ms: %s (longest %.0f ms)\n", GapTargetMs, met ? "met" : "MISSED", worst);
    std::fflush(stdout);
    ApplicationDir::setOverride(QString());
    return met ? 0 : 1;
}
