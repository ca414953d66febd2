#include "AbstractSteppedModel.h"

#include <QStringList>

AbstractSteppedModel::AbstractSteppedModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    StepCells::registerMetaTypes();
}

QVariant AbstractSteppedModel::headerFromList(const QStringList &titles, int section,
                                              Qt::Orientation orientation, int role) const
{
    return StepCells::header(this, titles, section, orientation, role);
}
