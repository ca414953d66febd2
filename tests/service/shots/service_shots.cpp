// Renders the service and configuration dialogs to PNG files for a visual
// check (not a test case): every tab of the settings dialog with an
// instrument and three ports, the service dialog with no unit, a volumeter,
// the load frame and the auxiliary devices, the calibration, tuning and
// calculator dialogs. Run it under a display:
//   xvfb-run -a build/tests/service/service_shots <output folder>

#include "CalculatorDialog.h"
#include "CalibrationDialog.h"
#include "ClientManager.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "LoadFrame.h"
#include "ServiceDialog.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"
#include "ShotProgram.h"
#include "TuneDialog.h"
#include "Volumeter.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

// Sets up two instruments without hardware, then opens each dialog in its own block, brings it to
// a chosen state and saves it as a PNG in the output folder. The setup order matters: addresses
// and the instrument's config come first, then the scan, then the instruments, whose units the
// calibration and tuning dialogs need. A dialog is destroyed at the end of its block, before the
// next one opens. There is no event loop call here; the code runs straight through, and the exit
// code tells whether the shots were saved.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestSupport::ShotProgram program(app, argc, argv);
    const QString out = program.out();

    // Two instruments on a port that is never opened.
    const QString port = QStringLiteral("ttySHOT0");
    SettingsManager &settings = SettingsManager::instance();
    settings.setAddresses({{port, QStringLiteral("1-2")}, {QStringLiteral("ttyUSB91"), QStringLiteral("3,5-7")}});
    // Fetched under the same id that addInstrument gets below, and filled in before that
    // instrument is added.
    InstrumentConfig *config = settings.instrumentConfig(QStringLiteral("INSTR1@") + port);
    config->instrumentType = 6;
    for (UnitConfig *unit : config->units)
        unit->reducer.maxSpeed = 200;
    // Replaces the port listing with one fixed name, so the scan does not depend on the ports of
    // the machine. It has to be set before scan(). The lambda holds its own copy of the name.
    ClientManager::instance().setPortNameSource([port] { return QStringList{port}; });
    ClientManager::instance().scan();
    InstrumentManager::instance().addInstrument(QStringLiteral("INSTR1@") + port);
    InstrumentManager::instance().addInstrument(QStringLiteral("INSTR2@") + port);

    // Gathered with &=, which does not short-circuit: after a failed shot the rest are still
    // taken, and one failure is enough for exit code 1.
    bool ok = true;
    {
        SettingsDialog dialog(nullptr, {port, QStringLiteral("ttyUSB91"), QStringLiteral("ttyUSB92")});
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabSettings"));
        // Matched to the tabs by position, so adding or reordering tabs means changing this list
        // too.
        const char *names[] = {"settings-instrument", "settings-experiment", "settings-data", "settings-network",
                               "settings-other"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/%1.png").arg(QLatin1String(names[i])));
        }
        tabs->setCurrentIndex(0);
        dialog.findChild<QComboBox *>(QStringLiteral("cmbInstrumentType"))->setCurrentIndex(13);
        auto *scroll = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/settings-instrument-model13.png"));
        // The shot before this one shows the page at its initial scroll position; this one shows
        // its lower end.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/settings-instrument-model13-volumeters.png"));
        dialog.findChild<QComboBox *>(QStringLiteral("cmbInstrumentType"))->setCurrentIndex(6);
        // The maximum is read again after the type change, since the page height may differ. Half
        // of it is an integer division: 401 gives 200.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/settings-instrument-model6-shear.png"));
    }
    {
        ServiceDialog dialog(nullptr);
        // Taken before the unit box is touched, so it shows the dialog without a unit.
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/service-nounit.png"));
        auto *unit = dialog.findChild<QComboBox *>(QStringLiteral("cmbUnit"));
        const char *names[] = {"service-volumeter", "service-volumeter2", "service-loadframe", "service-shear",
                               "service-aux"};
        // The index picks both the unit and the file name, so names 1 and 3 stay in the list to
        // keep the others aligned, though no shot uses them.
        for (int i : {0, 2, 4}) {
            unit->setCurrentIndex(i);
            ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/%1.png").arg(QLatin1String(names[i])), 300);
        }
    }
    Instrument *instrument = InstrumentManager::instance().instrumentAt(0);
    {
        // The volumeter as second argument gives the dialog its zero button; the load frame's
        // sensor further down passes nullptr and gets none.
        CalibrationDialog dialog(instrument->units().cellVolumeter->sensor(0), instrument->units().cellVolumeter,
                                 nullptr);
        dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" - Давление"));
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/calibration.png"));
        // The dialog starts with points 0 and 1, so nine clicks fill it up to point 10, the last
        // one it allows: 2 + 9 = 11 rows.
        for (int i = 0; i < 9; ++i)
            dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/calibration-11rows.png"));
    }
    {
        CalibrationDialog dialog(instrument->units().loadFrame->sensor(1), nullptr, nullptr);
        dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" - Деформация"));
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/calibration-deformation.png"));
    }
    {
        TuneDialog dialog(instrument->units().loadFrame->controller(), nullptr);
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/tuning.png"));
    }
    {
        CalculatorDialog dialog(nullptr);
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spin_SampleDiameter"))->setValue(38.0);
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spin_Force"))->setValue(2.0);
        // setValue() does not emit editingFinished, so it is this click that starts the
        // calculation.
        dialog.findChild<QPushButton *>(QStringLiteral("btn_calculate"))->click();
        ok &= TestSupport::saveWidgetShot(&dialog, out + QStringLiteral("/calculator.png"));
    }
    InstrumentManager::instance().instrumentAt(0)->unsubscribeAll();
    return ok ? 0 : 1;
}
