// Renders the live display widgets to PNG files for a visual check (not a test
// case): readouts, both lamps, a plot with time, XY and dashed curves, the log
// view shut and open, and the three unit panels. Run it under a display:
//   xvfb-run -a build/tests/display/display_shots <output folder>

#include "DecoratedPlot.h"
#include "ExperimentData.h"
#include "IndicatorWidget.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "LogView.h"
#include "MinibusClient.h"
#include "ReadoutLabel.h"
#include "ReadoutTexts.h"
#include "ReadoutWidget.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "AuxDevices.h"
#include "Volumeter.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Passes on the helper's result so that main can fold each shot into its exit code. The path may
// be relative: main makes the output folder current before the first shot.
bool save(QWidget *widget, const QString &path)
{
    return TestSupport::saveWidgetShot(widget, path, 300);
}

// The page is returned without a parent, so the caller owns it; the labels and lamps are its
// children and go with it.
QWidget *readoutsPage()
{
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);
    // The titles are plain char strings decoded with fromUtf8, so this source has to stay UTF-8.
    // The NaN row shows how a readout presents a value that is not a number.
    const struct { const char *title; QString unit; double value; int precision; } readouts[] = {
        {"Вертикальное давление", strKPa, 152.347, 1},
        {"Вертикальная деформация", strMm, 0.01234, 3},
        {"Объём камеры", strCm3, 12.5, 2},
        {"Деформация", strEpsilon + QStringLiteral("1, ") + strPercent, 2.75, 2},
        {"Напряжение", strSigma + QStringLiteral("3, ") + strKPa, std::nan(""), 1},
        {"Температура", strDegreeT, 21.4, 1},
    };
    int i = 0;
    for (const auto &r : readouts) {
        auto *label = new ReadoutLabel(page);
        label->setTitleAndUnit(QString::fromUtf8(r.title), r.unit);
        label->setValue(r.value, r.precision);
        label->setMinimumSize(230, 90);
        // Three to a row: i = 4 lands in row 1, column 1. Six readouts fill rows 0 and 1, and the
        // lamps take row 2, so a seventh readout would share a cell with the upper lamp.
        layout->addWidget(label, i / 3, i % 3);
        ++i;
    }
    auto *upper = new IndicatorWidget(page);
    upper->setText(QStringLiteral("Верхний"));
    auto *lower = new IndicatorWidget(page);
    lower->setText(QStringLiteral("Нижний"));
    // Only this lamp is switched on, which puts both looks side by side in one picture.
    lower->setActive(true);
    layout->addWidget(upper, 2, 0);
    layout->addWidget(lower, 2, 1);
    page->resize(760, 300);
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Resources::init();
    app.setStyleSheet(Resources::styleSheet());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("display_shots");
    QDir().mkpath(folder);
    // Every file name from here on is relative, temper.txt included, so this has to come before
    // the first shot.
    QDir::setCurrent(folder);
    // Gathered with &=, which does not short-circuit: a failed shot still lets the later ones be
    // taken, and the exit code becomes 1.
    bool ok = true;

    std::unique_ptr<QWidget> readouts(readoutsPage());
    ok &= save(readouts.get(), QStringLiteral("readouts.png"));

    // A plot with a time curve on one tab and XY curves (one dashed) on another.
    ExperimentData pressure, strain, stress, bX, bY;
    // 3600 points 2 s apart span 7198 s, so the last one falls just short of now.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-7200);
    for (int i = 0; i < 3600; ++i) {
        const QDateTime t = start.addSecs(2 * i);
        // Integer division makes the steps: i = 1200 gives 2, a plateau at 100, and from i = 3000
        // on min() holds it at 300. The sine adds a ripple of 3 either way.
        pressure.addPoint(50.0 * std::min(6, i / 500) + 3.0 * std::sin(i * 0.05), t);
        strain.addPoint(i * 0.003, t);
        stress.addPoint(300.0 * (1.0 - std::exp(-i * 0.0015)), t);
        bX.addPoint(i * 0.003, t);
        // Each pass adds one point to both series of a pair; PlotXYAdapter presents nothing while
        // their counts differ.
        bY.addPoint(250.0 * (1.0 - std::exp(-i * 0.001)), t);
    }
    // Declared after the series, so the tabs and the plots they own are destroyed before the data
    // the curves point to.
    QTabWidget tabs;
    auto *timePlot = new DecoratedPlot;
    timePlot->addTimeCurve(&pressure, QStringLiteral("Давление, ") + strKPa);
    auto *xyPlot = new DecoratedPlot;
    xyPlot->addXYCurve(&strain, &stress, QStringLiteral("Относительная деформация, %1%2").arg(strEpsilon).arg(1),
                       strSigma + QStringLiteral("1, ") + strKPa);
    xyPlot->addDashedXYCurve(&bX, &bY, Qt::red);
    tabs.addTab(timePlot, QStringLiteral("Давление"));
    tabs.addTab(xyPlot, strSigma + QStringLiteral("1(") + strEpsilon + QStringLiteral("1)"));
    tabs.resize(900, 560);
    ok &= save(&tabs, QStringLiteral("plot_time.png"));
    tabs.setCurrentIndex(1);
    ok &= save(&tabs, QStringLiteral("plot_xy.png"));

    LogModel log;
    log.info(QStringLiteral("Испытание начато"));
    log.info(QStringLiteral("Ступень 1: 50 кПа"));
    log.warning(QStringLiteral("ОШИБКА датчика деформации: нет ответа"));
    log.info(QStringLiteral("Ступень 2: 100 кПа"));
    LogView logView;
    logView.setModel(&log);
    logView.resize(700, 320);
    ok &= save(&logView, QStringLiteral("logview_shut.png"));
    // Found by object name, so the string must match the button's name inside LogView.
    logView.findChild<QPushButton *>(QStringLiteral("btnAdvSearch"))->click();
    ok &= save(&logView, QStringLiteral("logview_open.png"));

    // The three unit panels, temperatures from a file in the output folder.
    QFile temperatures(QStringLiteral("temper.txt"));
    if (temperatures.open(QIODevice::WriteOnly)) {
        temperatures.write("_Журнал\n12.03.2026 10:00:00;21.4;35.2;19.8\n");
        // Closing flushes the row to the file before any panel is created.
        temperatures.close();
    }
    SettingsManager::instance().resetForTesting();
    MinibusClient bus(QStringLiteral("ttyUSB0"), false, 1);
    Instrument instrument(1, &bus);
    const InstrumentUnits units = instrument.units();
    // Held as plain QObject pointers, so one loop can hand each unit to ReadoutWidget::create.
    const struct { QObject *unit; const char *file; } panels[] = {
        {units.loadFrame, "panel_loadframe.png"},
        {units.cellVolumeter, "panel_volumeter.png"},
        {units.auxDevices, "panel_aux.png"},
    };
    for (const auto &p : panels) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        ReadoutWidget *panel = ReadoutWidget::create(p.unit, &window);
        layout->addWidget(panel);
        // Signals are not stored for later receivers, so they are emitted after the panel exists
        // and again for each new panel.
        emit units.loadFrame->forceChanged(Measurements::Force::fromNewtons(1500.0));
        emit units.loadFrame->deformChanged(Measurements::Length::fromMillimeters(0.125));
        emit units.loadFrame->positionChanged(Measurements::Length::fromMillimeters(12.5));
        emit units.cellVolumeter->pressureChanged(Measurements::Pressure::fromKilopascals(101.6));
        emit units.cellVolumeter->positionChanged(Measurements::Length::fromMillimeters(3.0));
        emit units.auxDevices->auxPressureChanged(Measurements::Pressure::fromKilopascals(55.2));
        window.resize(520, window.sizeHint().height());
        window.show();
        // qWait keeps the event loop running, so timers fire and the panel repaints; a plain sleep
        // would block both.
        QTest::qWait(1300);  // one temperature tick
        ok &= save(&window, QString::fromLatin1(p.file));
    }
    return ok ? 0 : 1;
}
