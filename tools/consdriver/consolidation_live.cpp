// A consolidation step followed live, by hand: a generated curve reaches an
// experiment series point by point and the processor's common widget shows
// both methods as in the "Консолидация" tab.
//   consolidation_live [interval ms] [points per tick] [cv cm²/min]

#include "ConsolidationDriver.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Specimen.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int interval = args.size() > 1 ? args.at(1).toInt() : 200;
    const int perTick = args.size() > 2 ? args.at(2).toInt() : 1;
    ConsOracle::Step step;
    step.h = 2.0;
    step.cv = args.size() > 3 ? args.at(3).toDouble() : 0.05;
    step.epsI = 0.002;
    step.noise = 0.00002;
    step.schedule = ConsOracle::Schedule::Logger;

    Specimen specimen;
    specimen.setHeight(Measurements::Length::fromMillimeters(10 * step.h));
    ExperimentData series;
    ConsolidationProcessor processor(&specimen);
    processor.setExperimentData(&series);
    QWidget *widget = processor.createWidget(nullptr);
    widget->resize(1280, 860);
    widget->setWindowTitle(QString::fromUtf8("Консолидация"));
    widget->show();
    ConsolidationDriver driver(&series, ConsOracle::generate(step));
    driver.start(interval, perTick);
    return app.exec();
}
