#pragma once

// Base of the one-row criteria that hold over a whole test: a caption cell,
// which takes any edit and stays as it is, and the criterion's value.

#include "OneRowTable.h"

class WholeTestLimitModel : public OneRowTable
{
public:
    enum Column { CaptionColumn = 0, ValueColumn, ColumnCount };

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList headerList() const override;

protected:
    WholeTestLimitModel(const QString &caption, QObject *parent);

    virtual QVariant valueCell() const = 0;
    virtual bool setValueCell(const QVariant &value) = 0;

private:
    QString m_caption;
};
