#pragma once

// What the cells of the step tables and the one-row parameter tables carry,
// and how their values are read back from an edit.

#include "Measurements.h"

#include <QAbstractItemModel>
#include <QPair>
#include <QVariant>

// A value with its unit: first the position of the unit in the unit list the
// column's editor offers, second the value in that unit.
using WeightedValue = QPair<int, double>;

namespace StepCells {

// Transition criterion of a step in the step tables (the consolidation and
// advanced kinematic tables have codes of their own).
enum Criterion { Manual = 0, Duration = 1, Stabilisation = 2 };

// The criterion code of a word of the experiment set-up ("Manual",
// "Duration", "Stabilisation", compared exactly); -1 for any other word.
int criterionFromWord(const QString &word);

// Registers the weighted value (with its comparisons, so that two variants of
// equal pairs compare equal) and the measurement types. Safe to call again.
void registerMetaTypes();

// The tables answer the display and the edit role alike.
inline bool isValueRole(int role)
{
    return role == Qt::DisplayRole || role == Qt::EditRole;
}

inline QVariant weighted(int unit, double value)
{
    return QVariant::fromValue(WeightedValue(unit, value));
}

template <typename T>
QVariant cell(const T &value)
{
    return QVariant::fromValue(value);
}

// Each reader gives false, leaving *out alone, when the value is not of the
// cell's kind; the table then changes nothing.
bool readWeighted(const QVariant &value, WeightedValue *out);
bool readNumber(const QVariant &value, double *out);
bool readInt(const QVariant &value, int *out);

template <typename T>
bool readExactly(const QVariant &value, T *out)
{
    if (value.userType() != qMetaTypeId<T>())
        return false;
    *out = value.value<T>();
    return true;
}

// Horizontal display titles from the list; other requests (the 1-based row
// numbers of the vertical header) go to the model's base.
QVariant header(const QAbstractItemModel *model, const QStringList &titles, int section,
                Qt::Orientation orientation, int role);

inline Qt::ItemFlags editableFlags()
{
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

} // namespace StepCells
