#include "PanelRows.h"

#include "AbstractExperimentView.h"
#include "ExperimentControlWidget.h"
#include "ExperimentSequencer.h"
#include "TemplateWidget.h"

#include <QTimer>

#include <memory>

namespace PanelRows {

void connectRunControl(AbstractExperimentView *view, ExperimentControlWidget *control,
                       ExperimentSequencer *experiment)
{
    QObject::connect(control, &ExperimentControlWidget::startRequested, experiment, &ExperimentSequencer::start);
    QObject::connect(control, &ExperimentControlWidget::stopRequested, experiment, &ExperimentSequencer::stop);
    QObject::connect(control, &ExperimentControlWidget::resetRequested, experiment,
                     &ExperimentSequencer::emergencyReset);
    QObject::connect(control, &ExperimentControlWidget::goBackRequested, view,
                     &AbstractExperimentView::goBackRequested);
    // The row offers what can be done now: no start while the run goes, and
    // no run buttons once the test has ended. A test cut short (an emergency
    // stop, a failed operation) is not over: it may be resumed or started
    // again.
    auto cutShort = std::make_shared<bool>(false);
    QObject::connect(experiment, &ExperimentSequencer::started, control, [control, cutShort] {
        *cutShort = false;
        control->setRunningMode(true);
    });
    QObject::connect(experiment, &ExperimentSequencer::emergencyStopEvent, control, [cutShort] { *cutShort = true; });
    QObject::connect(experiment, &ExperimentSequencer::finished, control, [control, experiment, cutShort] {
        control->setRunningMode(false);
        if (!*cutShort && !experiment->hasFailed())
            control->setFinishedMode();
    });
}

void holdStart(ExperimentControlWidget *control, int delayMs)
{
    control->setDelayedStartMode(true);
    QTimer::singleShot(delayMs, control, [control] { control->setDelayedStartMode(false); });
}

void connectTemplateRow(AbstractExperimentView *view, TemplateWidget *row)
{
    setTemplateRowOpen(view, row, true);
    QObject::connect(row, &TemplateWidget::saveTemplateRequested, view, &AbstractExperimentView::getExperimentSettings);
    QObject::connect(row, &TemplateWidget::saveTemplateAsRequested, view,
                     &AbstractExperimentView::getExperimentSettings);
}

void setTemplateRowOpen(AbstractExperimentView *view, TemplateWidget *row, bool open)
{
    if (!open) {
        QObject::disconnect(row, &TemplateWidget::clearTemplateRequested, view,
                            &AbstractExperimentView::clearExperimentSettings);
        QObject::disconnect(row, &TemplateWidget::openTemplateRequested, view,
                            &AbstractExperimentView::setExperimentSettings);
        return;
    }
    QObject::connect(row, &TemplateWidget::clearTemplateRequested, view,
                     &AbstractExperimentView::clearExperimentSettings, Qt::UniqueConnection);
    QObject::connect(row, &TemplateWidget::openTemplateRequested, view, &AbstractExperimentView::setExperimentSettings,
                     Qt::UniqueConnection);
}

} // namespace PanelRows
