/*
 * Registers the step cells' meta types whenever a table is built.
 */
#include "AbstractSteppedModel.h"

AbstractSteppedModel::AbstractSteppedModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    StepCells::registerMetaTypes();
}
