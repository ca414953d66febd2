/*
 * Answers for a table row with two cells: the caption is fixed at construction, and the value is
 * read and written through the subclass's valueCell() and setValueCell(), which are reached only
 * for roles StepCells accepts.
 */
#include "WholeTestLimitModel.h"

WholeTestLimitModel::WholeTestLimitModel(const QString &caption, QObject *parent)
    : OneRowTable(ColumnCount, parent)
    , m_caption(caption)
{
}

QStringList WholeTestLimitModel::headerList() const
{
    return {tr("Общие критерии действующие на протяжении\n всего времени эксперимента"), tr("Значение")};
}

QVariant WholeTestLimitModel::data(const QModelIndex &index, int role) const
{
    // valueCell() is not told the role, so it gives one answer for every role let through here.
    if (!StepCells::isValueRole(role))
        return {};
    switch (index.column()) {
    case CaptionColumn:
        return m_caption;
    case ValueColumn:
        return valueCell();
    default:
        return {};
    }
}

bool WholeTestLimitModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!StepCells::isValueRole(role))
        return false;
    switch (index.column()) {
    case CaptionColumn:
        // True although nothing is stored, so a caller that checks the result does not take the
        // caption for a failed write.
        return true;
    case ValueColumn:
        return setValueCell(value);
    default:
        return false;
    }
}
