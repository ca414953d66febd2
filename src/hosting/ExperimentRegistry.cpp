#include "ExperimentRegistry.h"

#include <QHash>

namespace {

QHash<int, ExperimentRegistry::Builder> &builders()
{
    static QHash<int, ExperimentRegistry::Builder> registered;
    return registered;
}

} // namespace

void ExperimentRegistry::add(int experimentType, Builder builder)
{
    if (builder)
        builders().insert(experimentType, std::move(builder));
    else
        builders().remove(experimentType);
}

bool ExperimentRegistry::contains(int experimentType)
{
    return builders().contains(experimentType);
}

ExperimentRegistry::Builder ExperimentRegistry::builder(int experimentType)
{
    return builders().value(experimentType);
}

void ExperimentRegistry::clear()
{
    builders().clear();
}
