#pragma once

// A test the container tests register for their type codes: an experiment
// running scripted operations (or any the test adds) and a panel that reads
// its specimen and set-up description when it is destroyed and records what
// reaches it.

#include "AbstractExperiment.h"
#include "AbstractExperimentView.h"
#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>

class ProbeExperiment : public AbstractExperiment
{
    Q_OBJECT
public:
    using AbstractExperiment::AbstractExperiment;

protected:
    // Reports a reconnection as the concrete experiments do.
    void onSoftRestoreTimerTimeout() override
    {
        AbstractExperiment::onSoftRestoreTimerTimeout();
        emit reconnectionEvent(1);
    }
};

class ProbePanel : public AbstractExperimentView
{
    Q_OBJECT
public:
    ProbePanel(ProbeExperiment *experiment, ProcessVariables *processVariables, QJsonObject *description,
               QWidget *parent)
        : AbstractExperimentView(experiment, description, parent)
        , m_processVariables(processVariables)
    {
        connect(this, &AbstractExperimentView::autoStartRequsted, experiment, &ExperimentSequencer::start);
        connect(experiment, &ExperimentSequencer::reconnectionEvent, this, &ProbePanel::onReconnectionEvent);
    }
    ~ProbePanel() override
    {
        // What a real panel does on its way out: it reads the specimen and
        // the description.
        journal() << QStringLiteral("panel gone: %1 %2")
                         .arg(m_processVariables->specimen()->name(),
                              experimentDescription()->value(QStringLiteral("instrumentName")).toString());
    }

    void setRestoredState(ExperimentManager::Experiment *record) override
    {
        journal() << QStringLiteral("restored %1 %2").arg(record ? record->type : -1).arg(isRestored());
        AbstractExperimentView::setRestoredState(record);
    }
    void onReconnectionEvent(int reason) override { reconnections << reason; }

    static QStringList &journal()
    {
        static QStringList lines;
        return lines;
    }

    QList<int> reconnections;

private:
    ProcessVariables *m_processVariables;
};

// Every experiment type of the table.
inline QList<ExperimentType> everyExperimentType()
{
    QList<ExperimentType> types;
    for (const ExperimentTypeInfo *info = experimentTypesBegin(); info != experimentTypesEnd(); ++info)
        types << info->type;
    return types;
}

// Registers the probe test for each type; `fill` adds the experiment's
// operations.
inline void registerProbe(const QList<ExperimentType> &types, std::function<void(ProbeExperiment *)> fill = {})
{
    for (ExperimentType type : types) {
        ExperimentRegistry::add(type, [fill](const ExperimentRegistry::Parts &parts) {
            auto *experiment = new ProbeExperiment(parts.processVariables, parts.container);
            if (fill)
                fill(experiment);
            return ExperimentRegistry::Built{
                experiment, new ProbePanel(experiment, parts.processVariables, parts.description, parts.container)};
        });
    }
}
