// Renders the step and one-row editors to PNG files for a visual check (not a
// test case): a static program of four steps under all three criteria, an
// open weighted editor, and the three one-row editors. Run it under a display:
//   xvfb-run -a build/tests/editors/editors_shots <output folder>

#include "ItemDelegates.h"
#include "KinematicLoadingModel.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "OneRowEditors.h"
#include "Resources.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTest>

// Exits with 0 when each shot was saved and 1 otherwise. Results are gathered with &=, so one
// failed save does not stop the later shots from being made.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Resources::init();
    StepCells::registerMetaTypes();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("editors_shots");
    QDir().mkpath(out);
    bool ok = true;

    SteppedModelEditor steps;
    StaticCompressionModel program;
    steps.setModel(&program);
    // Adds steps until there are four, however many rows the model starts with; the loop ends only
    // because addStep makes rowCount grow.
    while (program.rowCount() < 4)
        steps.addStep();
    const int criteria[] = {StepCells::Manual, StepCells::Duration, StepCells::Stabilisation, StepCells::Stabilisation};
    // Loads run 25, 50, 75 in unit 0, and the last row gives 25.0 * 4 = 100 in unit 1, so both
    // units appear in one picture.
    for (int row = 0; row < 4; ++row) {
        program.setData(program.index(row, 0), StepCells::weighted(row == 3 ? 1 : 0, 25.0 * (row + 1)));
        program.setData(program.index(row, 1), criteria[row]);
    }
    // Only the last row gets its own value in column 2; row 2 has the same criterion but keeps
    // what the model put there.
    program.setData(program.index(3, 2), StepCells::weighted(1, 0.15));
    steps.resize(720, 220);
    steps.show();
    ok &= TestSupport::saveWidgetShot(&steps, out + "/stepped_loading.png", 300);

    // The same window is shot again with an editor open, so it has to stay shown until this second
    // picture is saved.
    QTableView *view = steps.view();
    const QModelIndex load = program.index(0, 0);
    view->setCurrentIndex(load);
    view->edit(load);
    ok &= TestSupport::saveWidgetShot(&steps, out + "/weighted_editor_open.png", 300);
    steps.hide();

    KinematicLoadingModelEditor kinematic;
    KinematicLoadingModel speed;
    kinematic.setModel(&speed);
    kinematic.resize(534, 120);
    kinematic.show();
    ok &= TestSupport::saveWidgetShot(&kinematic, out + "/kinematic.png", 300);

    MaxDeformModelEditor deform;
    MaxDeformModel deformLimit;
    deform.setModel(&deformLimit);
    deform.resize(400, 60);
    deform.show();
    ok &= TestSupport::saveWidgetShot(&deform, out + "/max_deform.png", 300);

    MaxPressureModelEditor pressure;
    MaxPressureModel pressureLimit(QStringLiteral("Максимальное вертикальное давление в ходе испытания"));
    pressure.setModel(&pressureLimit);
    pressure.resize(400, 80);
    pressure.show();
    // Row height depends on the column width, so it is fitted after the resize and the show.
    pressure.view()->resizeRowsToContents();
    ok &= TestSupport::saveWidgetShot(&pressure, out + "/max_pressure.png", 300);

    return ok ? 0 : 1;
}
