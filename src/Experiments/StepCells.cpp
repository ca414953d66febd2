/*
 * Translates between the step tables' cells and the plain values behind them, in both directions.
 * The readers check or convert an edited variant and write their output only on success, so a
 * refused edit leaves the record as it was.
 */
#include "StepCells.h"

#include <QMetaType>
#include <QStringList>

namespace StepCells {

namespace {

struct CriterionWord
{
    Criterion code;
    const char *word;
};

constexpr CriterionWord criterionWords[] = {
    {Manual, "Manual"},
    {Duration, "Duration"},
    {Stabilisation, "Stabilisation"},
};

} // namespace

int criterionFromWord(const QString &word)
{
    for (const CriterionWord &entry : criterionWords) {
        if (word == QLatin1String(entry.word))
            return entry.code;
    }
    return -1;
}

void setCriterionFromWord(int *criterion, const QString &word)
{
    // Manual has code 0, so the test below must accept zero; only -1 means an unknown word.
    const int code = criterionFromWord(word);
    if (code >= 0)
        *criterion = code;
}

QVariant stabilisationCell(int kind, double absolute, double relative)
{
    if (kind == AbsoluteKind)
        return weighted(kind, absolute);
    // The stored fraction is shown in per cent: 0.05 gives the pair (1, 5.0).
    if (kind == RelativeKind)
        return weighted(kind, relative * 100.0);
    return {};
}

void registerMetaTypes()
{
    // The static initialiser runs once, on the first call; later calls skip the registration.
    static const bool registered = [] {
        Measurements::registerMetaTypes();
        qRegisterMetaType<WeightedValue>("WeightedValue");
        qRegisterMetaType<WeightedValue>();
        // Without registered comparators Qt 5 compares a custom type in a
        // QVariant byte by byte, padding included.
        QMetaType::registerComparators<WeightedValue>();
        return true;
    }();
    Q_UNUSED(registered)
}

bool readWeighted(const QVariant &value, WeightedValue *out)
{
    return readExactly(value, out);
}

bool readNumber(const QVariant &value, double *out)
{
    if (value.userType() == qMetaTypeId<WeightedValue>())
        return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok)
        *out = number;
    return ok;
}

bool readInt(const QVariant &value, int *out)
{
    if (value.userType() == qMetaTypeId<WeightedValue>())
        return false;
    // The conversion is lenient: the text "12" is taken as 12, and a double is rounded, 2.6
    // becoming 3.
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok)
        *out = number;
    return ok;
}

QVariant header(const QAbstractItemModel *model, const QStringList &titles, int section,
                Qt::Orientation orientation, int role)
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < titles.size() ? QVariant(titles.at(section)) : QVariant();
    // The qualified call bypasses virtual dispatch; without it, a model whose headerData calls
    // this function would recurse endlessly.
    return model->QAbstractItemModel::headerData(section, orientation, role);
}

} // namespace StepCells
