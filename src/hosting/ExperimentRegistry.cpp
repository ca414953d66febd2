/*
 * Keeps the experiment builders, keyed by the integer type code, and one panel duty in
 * function-local statics that the registry's functions share.
 */
#include "ExperimentRegistry.h"

#include <QHash>

namespace {

QHash<int, ExperimentRegistry::Builder> &builders()
{
    // Created at the first call, so a registration works however early it comes.
    static QHash<int, ExperimentRegistry::Builder> registered;
    return registered;
}

ExperimentRegistry::PanelDuty &duty()
{
    static ExperimentRegistry::PanelDuty set;
    return set;
}

} // namespace

void ExperimentRegistry::setPanelDuty(PanelDuty panelDuty)
{
    duty() = std::move(panelDuty);
}

ExperimentRegistry::PanelDuty ExperimentRegistry::panelDuty()
{
    return duty();
}

void ExperimentRegistry::add(ExperimentType experimentType, Builder builder)
{
    // An empty std::function tests false.
    if (builder)
        builders().insert(int(experimentType), std::move(builder));
    else
        builders().remove(int(experimentType));
}

bool ExperimentRegistry::contains(ExperimentType experimentType)
{
    return builders().contains(int(experimentType));
}

ExperimentRegistry::Builder ExperimentRegistry::builder(ExperimentType experimentType)
{
    // An unknown type gives a default-constructed, hence empty, Builder and adds no entry.
    return builders().value(int(experimentType));
}

void ExperimentRegistry::clear()
{
    builders().clear();
}
