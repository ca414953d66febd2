// Renders the consolidation processing windows to PNG files for a visual
// check (not a test case): the common online widget on both methods after a
// step of 500 and of 20,000 points fed live through the processor, both
// method dialogs, and the read and save dialog as the data dialog, the save
// dialog and the read dialog. Run it under a display, for example:
//   xvfb-run -a -s "-screen 0 1280x900x24" build/tests/consolidation/consolidation_shots <output folder>

#include "CommonOnlineWidget.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationDriver.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Meth1Dialog.h"
#include "Meth1OnlineWidget.h"
#include "Meth2Dialog.h"
#include "Meth2OnlineWidget.h"
#include "ReadSaveDataDialog.h"
#include "ShotProgram.h"
#include "Specimen.h"
#include "WidgetShot.h"
#include "ui_CommonOnlineWidget.h"
#include "ui_Meth1OnlineWidget.h"
#include "ui_Meth2OnlineWidget.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

namespace {

ConsOracle::Step labStep()
{
    ConsOracle::Step step;
    step.h = 2.0;
    step.cv = 0.05;
    step.epsI = 0.002;
    step.delta = 0.02;
    step.calpha = 0.001;
    return step;
}

// A whole step of `points` points through the processor, the widget hidden
// while they arrive (as a tab in the background), then shown on each method.
bool shootCommon(const QString &out, int points)
{
    Specimen specimen;
    specimen.setHeight(Measurements::Length::fromMillimeters(20.0));
    ExperimentData series;
    ConsolidationProcessor processor(&specimen);
    processor.setExperimentData(&series);
    auto *common = qobject_cast<CommonOnlineWidget *>(processor.createWidget(nullptr));
    ConsolidationDriver driver(&series, ConsolidationDriver::evenly(labStep(), points));
    driver.feedAll();
    common->resize(1280, 860);
    bool ok = TestSupport::saveWidgetShot(common, QDir(out).filePath(QStringLiteral("common-method1-%1.png").arg(points)));
    common->findChild<QPushButton *>(QStringLiteral("btnChangeMethod2"))->click();
    ok = TestSupport::saveWidgetShot(common, QDir(out).filePath(QStringLiteral("common-method2-%1.png").arg(points))) && ok;
    if (points == 500) {
        // Both details panels hidden: the plots take the width.
        common->findChild<QToolButton *>(QStringLiteral("btnDetailsToggle"))->click();
        ok = TestSupport::saveWidgetShot(common, QDir(out).filePath(QStringLiteral("common-method2-nodetails.png"))) && ok;
    }
    return ok;
}

bool shootDialogs(const QString &out)
{
    ConsProcPluginInstance instance;
    instance.setH(2.0);
    for (const ConsOracle::Point &p : ConsolidationDriver::evenly(labStep(), 500))
        instance.addPoint({0, p.eps, p.tMin});
    instance.calc().setAbMethod(LinePolynomial);
    instance.calc().setC1Method(LinePolynomial);
    instance.calc().setC2Method(LinePolynomial);
    instance.calc().commitUserChoice();
    Meth1Dialog method1(&instance.calc());
    method1.updatePlot();
    method1.resize(1200, 760);
    bool ok = TestSupport::saveWidgetShot(&method1, QDir(out).filePath(QStringLiteral("dialog-method1.png")));
    Meth2Dialog method2(&instance.calc());
    method2.updatePlot();
    method2.resize(1200, 800);
    ok = TestSupport::saveWidgetShot(&method2, QDir(out).filePath(QStringLiteral("dialog-method2.png"))) && ok;

    ReadSaveDataDialog data(&instance.calc());
    ok = TestSupport::saveWidgetShot(&data, QDir(out).filePath(QStringLiteral("data-dialog.png"))) && ok;
    ReadSaveDataDialog save(&instance.calc());
    save.setSaveMode();
    ok = TestSupport::saveWidgetShot(&save, QDir(out).filePath(QStringLiteral("data-save.png"))) && ok;
    ReadSaveDataDialog read(&instance.calc());
    read.setReadMode();
    ok = TestSupport::saveWidgetShot(&read, QDir(out).filePath(QStringLiteral("data-read.png"))) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestSupport::ShotProgram program(app, argc, argv);
    bool ok = shootCommon(program.out(), 500);
    ok = shootCommon(program.out(), 20000) && ok;
    ok = shootDialogs(program.out()) && ok;
    return ok ? 0 : 1;
}
