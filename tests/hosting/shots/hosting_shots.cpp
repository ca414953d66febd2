// Renders the run-control row in its modes, the template row and the warning
// about a test type that cannot be set up to PNG files for a visual check
// (not a test case). Run it under a display, for example:
//   xvfb-run -a build/tests/hosting/hosting_shots <output folder>

#include "ExperimentControlWidget.h"
#include "GlobalHelper.h"
#include "Laboratory.h"
#include "MainWindow.h"
#include "SettingsManager.h"
#include "ShotProgram.h"
#include "TemplateWidget.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// The mode callback gets a row built for this shot alone, so no state carries over from one
// picture to the next. The result is false when the PNG could not be saved.
bool saveControlRow(const QString &path, const std::function<void(ExperimentControlWidget &)> &mode)
{
    ExperimentControlWidget row;
    mode(row);
    // The height is asked for after the mode is applied, so a mode that shows or hides parts of
    // the row is measured in its own layout.
    row.resize(1000, row.sizeHint().height());
    return TestSupport::saveWidgetShot(&row, path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const TestSupport::ShotProgram program(app, argc, argv);
    const QString out = program.out();

    SettingsManager::instance().resetForTesting();
    const QDir templates(program.appFilePath("templates"));
    QDir().mkpath(templates.path());
    // The files stay empty, since only their names matter for the list. QFile closes each one at
    // the end of its pass. The second name, without its extension, is selected in the template row
    // below.
    for (const char *name : {"SS-Глина-2020-03-05.xml", "SS-Суглинок тяжёлый-2021-11-30.xml", "SS-Песок-2019-07-14.xml"}) {
        QFile file(templates.filePath(QString::fromUtf8(name)));
        file.open(QIODevice::WriteOnly);
    }
    SettingsManager::instance().setTemplatePath(templates.path());

    bool ok = true;
    // The &= operator does not short-circuit, so a failed shot still lets the later ones be made,
    // and a single false is enough for exit code 1.
    ok &= saveControlRow(out + "/runcontrol-ready.png", [](ExperimentControlWidget &) {});
    ok &= saveControlRow(out + "/runcontrol-running.png", [](ExperimentControlWidget &row) { row.setRunningMode(true); });
    // The start button is clicked first, so the refusal is shown on a row whose start has already
    // been requested.
    ok &= saveControlRow(out + "/runcontrol-refused.png", [](ExperimentControlWidget &row) {
        QTest::mouseClick(row.findChild<QPushButton *>(QStringLiteral("btnLeftStart")), Qt::LeftButton);
        row.setStartRefused();
    });
    ok &= saveControlRow(out + "/runcontrol-finished.png", [](ExperimentControlWidget &row) { row.setFinishedMode(); });
    ok &= saveControlRow(out + "/runcontrol-interrupted.png", [](ExperimentControlWidget &row) {
        row.setSteppedMode(false);
        row.setCommunicationInterruptedMode(true);
    });

    TemplateWidget row;
    row.setExperimentType(65);
    row.updateTemplateList(QStringLiteral("SS-Суглинок тяжёлый-2021-11-30"));
    row.resize(900, row.sizeHint().height());
    ok &= TestSupport::saveWidgetShot(&row, out + "/templaterow.png");

    // The window takes the laboratory by reference, so the laboratory is declared first and
    // destroyed last.
    Laboratory lab;
    MainWindow window(lab, true);
    window.resize(1000, 700);
    // The page has no parent until addTab hands it to the tab widget, after which the window owns
    // it and the panel inside it.
    auto *page = new QWidget;
    auto *panel = new QWidget(page);
    window.findChild<QTabWidget *>(QStringLiteral("tabMain"))->addTab(page, QStringLiteral("INSTR1@ttyUSB90"));
    window.show();
    QTest::qWaitForWindowExposed(&window);
    GlobalHelper::showWarning(panel, QStringLiteral("Испытание этого типа недоступно (код 99)"));
    // This search runs straight after showWarning, so it relies on that call returning while the
    // box is still open. findChild searches all levels below the window.
    QMessageBox *box = window.findChild<QMessageBox *>();
    // A missing box counts as a failed shot and is never dereferenced.
    ok &= box && TestSupport::saveWidgetShot(box, out + "/warning.png");
    return ok ? 0 : 1;
}
