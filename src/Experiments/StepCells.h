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

// The two kinds of stabilisation threshold most step tables offer, as the
// unit positions of their stabilisation column (and the numbers of the
// tables' own stabilisation codes): an absolute threshold in the quantity's
// unit, or a relative one entered in per cent.
enum StabilisationKind { AbsoluteKind = 0, RelativeKind = 1 };

// The criterion code of a word of the experiment set-up ("Manual",
// "Duration", "Stabilisation", compared exactly); -1 for any other word.
int criterionFromWord(const QString &word);

// Registers the weighted value (with its comparisons, so that two variants of
// equal pairs compare equal) and the measurement types. Safe to call again.
void registerMetaTypes();

// The role a table answers, for a cell with such a bound, with the highest
// number the cell stores as it is typed (a double in the cell's unit): a
// greater one the table would store as another value, so the cell's editor
// refuses it with its range instead. None where the editor's own range holds.
constexpr int HighestTakenRole = Qt::UserRole + 1;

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

// Sets *criterion to the code of the word; another word changes nothing.
void setCriterionFromWord(int *criterion, const QString &word);

// The stabilisation cell: the absolute threshold (already in the column's
// unit) or the relative one in per cent, by the kind; none for another kind.
QVariant stabilisationCell(int kind, double absolute, double relative);

// An edit of the stabilisation cell: false, changing nothing, for a value
// that is not a weighted value. An absolute or relative entry sets *kind and
// hands the entered number to setAbsolute or setRelative; another kind is
// taken without a change.
template <typename SetAbsolute, typename SetRelative>
bool readStabilisation(const QVariant &value, int *kind, SetAbsolute setAbsolute, SetRelative setRelative)
{
    WeightedValue parameter;
    if (!readWeighted(value, &parameter))
        return false;
    if (parameter.first == AbsoluteKind) {
        *kind = AbsoluteKind;
        setAbsolute(parameter.second);
    } else if (parameter.first == RelativeKind) {
        *kind = RelativeKind;
        setRelative(parameter.second);
    }
    return true;
}

// The time cell of a step: its duration under the duration criterion, its
// stabilisation window under the stabilisation criterion, none otherwise.
template <typename Time>
QVariant timeCell(int criterion, const Time &duration, const Time &stabilisationTime)
{
    if (criterion == Duration)
        return cell(duration);
    if (criterion == Stabilisation)
        return cell(stabilisationTime);
    return {};
}

// An edit of the time cell, into the time the criterion shows; false for a
// value of another kind. Under another criterion the edit is taken and
// changes nothing.
template <typename Time>
bool readTimeCell(const QVariant &value, int criterion, Time *duration, Time *stabilisationTime)
{
    if (criterion == Duration)
        return readExactly(value, duration);
    if (criterion == Stabilisation)
        return readExactly(value, stabilisationTime);
    return true;
}

// The criterion, stabilisation and time cells, in this order after a table's
// own columns, of the tables whose steps end by hand, after a duration or on
// stabilisation (records with criterion, stabilisationType,
// stabilisationRelative, duration and stabilisationTime). cell counts from
// the criterion column; any other position has no value and takes no edit.
enum EndingCell { CriterionCell = 0, StabilisationCell, TimeCell };

// absolute is the record's absolute threshold in the column's unit.
template <typename Step>
QVariant endingCell(const Step &s, int cell, double absolute)
{
    switch (cell) {
    case CriterionCell:
        return s.criterion;
    case StabilisationCell:
        if (s.criterion != Stabilisation)
            return {};
        return stabilisationCell(s.stabilisationType, absolute, s.stabilisationRelative);
    case TimeCell:
        return timeCell(s.criterion, s.duration, s.stabilisationTime);
    default:
        return {};
    }
}

// An edit of one of those cells; the stabilisation entry goes through
// readStabilisation with the given setters.
template <typename Step, typename SetAbsolute, typename SetRelative>
bool readEndingCell(Step &s, int cell, const QVariant &value, SetAbsolute setAbsolute, SetRelative setRelative)
{
    switch (cell) {
    case CriterionCell:
        return readInt(value, &s.criterion);
    case StabilisationCell:
        return readStabilisation(value, &s.stabilisationType, setAbsolute, setRelative);
    case TimeCell:
        return readTimeCell(value, s.criterion, &s.duration, &s.stabilisationTime);
    default:
        return false;
    }
}

// The same with a relative threshold stored as the fraction of the entered
// per cent.
template <typename Step, typename SetAbsolute>
bool readEndingCell(Step &s, int cell, const QVariant &value, SetAbsolute setAbsolute)
{
    return readEndingCell(s, cell, value, setAbsolute,
                          [&s](double percent) { s.stabilisationRelative = percent / 100.0; });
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
