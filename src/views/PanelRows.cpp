#include "PanelRows.h"

#include "AbstractExperimentView.h"
#include "ExperimentControlWidget.h"
#include "ExperimentSequencer.h"
#include "TemplateWidget.h"

#include <QTimer>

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
