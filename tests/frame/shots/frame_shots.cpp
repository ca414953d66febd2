// Renders the frame's dialogs, the test-type menu and the compiled-in pictures to PNG files for
// a visual check (not a test case). Run it under a display, for example:
//   xvfb-run -a build/tests/frame/shots/frame_shots <output folder>

#include "AboutDialog.h"
#include "ExperimentMenu.h"
#include "ApplicationDir.h"
#include "FakeBoard.h"
#include "FlowLayout.h"
#include "HelpTip.h"
#include "HelpTipDialog.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentClient.h"
#include "InstrumentGrid.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "MinibusStatView.h"
#include "ProgressLabel.h"
#include "PtyPair.h"
#include "Resources.h"
#include "ScriptedSlave.h"
#include "SettingsManager.h"
#include "StyleEditDialog.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one page of picture cells inside a scroll area. The area has no parent, so the caller
// must delete it; setWidget hands the page over to the area, and one delete frees both.
QWidget *picturesPage()
{
    auto *area = new QScrollArea;
    auto *page = new QWidget;
    auto *layout = new FlowLayout(page);
    // Full resource paths; the folder listing below adds bare file names. Duplicates are not
    // dropped, so a picture named here that the listing also returns gets two cells.
    const QStringList pictures = {":/icons/device_kl0_128.png", ":/icons/shear4.png", ":/icons/doubleFrame5.png",
                                  ":/icons/device_medium.png", ":/images/logo_veltara.png"};
    QStringList icons = QDir(":/icons").entryList(QDir::Files, QDir::Name);
    for (const QString &path : pictures + icons) {
        // Brings both forms to one: ":/icons/shear4.png" starts with a colon and stays as it is,
        // while a listed "shear4.png" becomes ":/icons/shear4.png". The caption under the picture
        // is the file name alone.
        const QString full = path.startsWith(':') ? path : ":/icons/" + path;
        auto *cell = new QLabel;
        cell->setAlignment(Qt::AlignCenter);
        cell->setFixedSize(220, 190);
        cell->setText(QStringLiteral("<img src=\"%1\"><br>%2").arg(full, QFileInfo(full).fileName()));
        layout->addWidget(cell);
    }
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->resize(1180, 1000);
    return area;
}

// Three instruments of different models on one port: ready, running and
// failed. No traffic: the port is never opened.
bool saveInstrumentGrid(const QString &path)
{
    // The order of these three declarations matters: locals are destroyed in reverse, so the grid
    // goes first, then the instruments it was given, and last the bus whose address each
    // instrument received.
    MinibusClient bus(QStringLiteral("ttyUSB0"), false, 1);
    std::vector<std::unique_ptr<Instrument>> instruments;
    InstrumentGrid grid(nullptr);
    const QList<int> models = {0, 4, 5};
    for (int i = 0; i < models.size(); ++i) {
        instruments.emplace_back(new Instrument(quint8(i + 1), &bus));
        Instrument *instrument = instruments.back().get();
        // The model goes both into the configuration kept under the instrument's name and into the
        // instrument itself, before the grid makes a button for it. Index 0 gets address 1 and
        // model 0, index 2 gets address 3 and model 5.
        SettingsManager::instance().instrumentConfig(instrument->name())->instrumentType = models.at(i);
        instrument->setType(models.at(i));
        grid.addInstrument(instrument);
    }
    instruments.at(1)->setState(Instrument::Running);
    InstrumentButton *failed = grid.buttonForInstrument(instruments.at(2).get());
    // Reports status 2 once more than timeoutCount(): with a count of 3 the loop runs for 0 to 3,
    // four times, and with a count of 0 it still runs once.
    for (int i = 0; i <= SettingsManager::instance().timeoutCount(); ++i)
        failed->setStatus(2);
    grid.resize(1100, 700);
    return TestSupport::saveWidgetShot(&grid, path);
}

// The test-type menu of an instrument model.
bool saveExperimentMenu(int model, const QString &path)
{
    ExperimentMenu menu(nullptr);
    menu.setInstrumentType(model);
    menu.resize(900, 900);
    return TestSupport::saveWidgetShot(&menu, path);
}

// Runs get commands on an instrument and waits for their ends.
void runGets(Instrument &instrument, int count)
{
    // One request at a time: the next is sent only after the wait ends, by the finished signal or
    // after 3 seconds. The result of the wait is ignored, because failed requests are wanted here
    // too. The spy is made right after sending, since it counts only signals emitted once it
    // exists.
    for (int i = 0; i < count; ++i) {
        InstrumentRequest *request = instrument.client()->sendGetCommand(0x2200, 6);
        QSignalSpy finished(request, &InstrumentRequest::finished);
        finished.wait(3000);
        request->deleteLater();
    }
}

// Two ports with traffic behind them: good answers, damaged ones, a silent
// board, and requests still waiting when the window is opened.
bool saveStatistics(const QString &path)
{
    // Changes the shared settings object, not a local copy, and does so before the clients and
    // instruments below are made.
    SettingsManager::instance().setTimeout(40);
    FakeBoard board({1, 2});
    PtyPair line;
    ScriptedSlave slave(&line, 3);
    MinibusClient first(board.portName(), false, 3);
    MinibusClient second(line.slavePath(), false, 3);
    Instrument one(1, &first);
    Instrument two(2, &first);
    Instrument three(3, &second);

    // Addresses 1 and 2 share the first port and the fake board; address 3 sits alone on the
    // second port with the scripted slave, so its damaged answers stay off the first port.
    runGets(one, 6);
    runGets(two, 3);
    SlaveAnswer damaged;
    damaged.badCrc = true;
    // The answers must be queued before the gets on address 3 start. The third is left at its
    // defaults, between answers with badCrc set.
    slave.script({damaged, damaged, SlaveAnswer(), damaged});
    runGets(three, 4);
    // runGets returns only when its requests are over, so the silence covers just this one get of
    // instrument two and is lifted before the next requests go out.
    board.setSilent(true);
    runGets(two, 1);
    board.setSilent(false);

    MinibusStatView view({&first, &second}, {&one, &two, &three});
    // The answers now take 400 ms while the shot follows after about 50 ms, so the three requests
    // for 0x2200 to 0x2202 are still open in the picture. They are sent directly because runGets
    // would wait for them.
    board.setAnswerDelay(400);
    for (int i = 0; i < 3; ++i)
        one.client()->sendGetCommand(quint16(0x2200 + i), 6);
    QTest::qWait(50);
    return TestSupport::saveWidgetShot(&view, path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to "shots" under the current working directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(out);
    app.setStyleSheet(Resources::styleSheet());

    QTemporaryDir appDir;
    // Must come before the About dialog is built, which lists the plugins folder under this
    // directory. Being temporary, the folder starts empty, so the copies below meet no older file
    // that QFile::copy would refuse to overwrite.
    ApplicationDir::setOverride(appDir.path());
    const QDir plugins(appDir.path() + "/plugins");
    QDir().mkpath(plugins.path());
    QFile::copy(CONSPROC_PLUGIN, plugins.filePath("libConsProcessing.so"));
    QFile::copy(DATAMANAGER_PLUGIN, plugins.filePath("libDataManager.so"));
    QFile::copy(OTHER_PLUGIN, plugins.filePath("libReportExport.so"));
    QFile broken(plugins.filePath("libDamaged.so"));
    broken.open(QIODevice::WriteOnly);
    broken.write("damaged");
    // Closing writes the buffered bytes out, so the dialog finds a file with the name of a library
    // and seven bytes of plain text in it.
    broken.close();
    // The plugins read these variables each time their information is asked for, so they have to
    // be set before the dialog is built. The version stands on the third line for consolidation
    // and on the second for the database.
    qputenv("KORVEN_TEST_CONSPROC_INFO", "Обработка консолидации\nсборка 17\nВерсия 1.4.2 от 12.03.2026");
    qputenv("KORVEN_TEST_DATAMANAGER_INFO", "База данных образцов\nВерсия 3.1 (грунты и скальные породы)");

    bool ok = true;
    AboutDialog about(nullptr);
    // The &= operator evaluates its right side even when ok is already false, so one failed
    // picture does not keep the others from being made; the exit code becomes 1 at the end.
    ok &= TestSupport::saveWidgetShot(&about, out + "/about.png");

    HelpTipDialog tip(HelpTip("Подготовка камеры",
                              "Установите образец в камеру, закройте крышку и откройте кран заполнения. "
                              "Когда вода покажется в сливной трубке, закройте кран и нажмите «Готово»."),
                      "INSTR3@ttyUSB0", nullptr);
    ok &= TestSupport::saveWidgetShot(&tip, out + "/helptip.png");

    StyleEditDialog style(nullptr);
    ok &= TestSupport::saveWidgetShot(&style, out + "/styleedit.png");

    ProgressLabel progress(nullptr);
    progress.setProgress(67);
    progress.resize(900, 500);
    ok &= TestSupport::saveWidgetShot(&progress, out + "/progress.png");

    std::unique_ptr<QWidget> pictures(picturesPage());
    ok &= TestSupport::saveWidgetShot(pictures.get(), out + "/pictures.png");

    ok &= saveInstrumentGrid(out + "/instrumentgrid.png");
    ok &= saveStatistics(out + "/minibusstat.png");
    for (int model : {5, 6, 13})
        ok &= saveExperimentMenu(model, out + QStringLiteral("/experimentmenu-%1.png").arg(model));
    return ok ? 0 : 1;
}
