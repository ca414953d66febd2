#pragma once

// A one-row pressure criterion of a whole test, captioned by its owner.

#include "WholeTestLimitModel.h"

class MaxPressureModel : public WholeTestLimitModel
{
    Q_OBJECT

public:
    MaxPressureModel(const QString &caption, QObject *parent = nullptr);

    // Writes the value as an edit of its cell would.
    void setValue(double kilopascals);

protected:
    QVariant valueCell() const override;
    // The value (kPa) is stored without a limit and announced.
    bool setValueCell(const QVariant &value) override;

private:
    Measurements::Pressure m_value = Measurements::Pressure::fromKilopascals(150.0);
};
