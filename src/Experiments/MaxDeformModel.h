#pragma once

// The one-row criterion that ends a whole test at a deformation, absolute or
// relative: a caption and a value.

#include "WholeTestLimitModel.h"

class MaxDeformModel : public WholeTestLimitModel
{
    Q_OBJECT

public:
    enum DeformUnit { Millimeters = 0, Percent = 1 };

    explicit MaxDeformModel(QObject *parent = nullptr);

protected:
    QVariant valueCell() const override;
    // Stored without a limit and without announcing a change.
    bool setValueCell(const QVariant &value) override;

private:
    Measurements::Length m_maxDeform = Measurements::Length::fromMillimeters(15.0);
    double m_maxDeformRelative = 0.15;
    int m_deformUnit = Percent;
};
