#pragma once

// One measured value in large type with its unit beside it and its title in
// small type underneath. The label keeps no copy of the value: every call
// rebuilds the text.

#include <QLabel>

class ReadoutLabel : public QLabel
{
public:
    explicit ReadoutLabel(QWidget *parent = nullptr);

    // "--" for NaN, otherwise fixed-point with exactly `precision` decimals.
    void setValue(double value, int precision);
    // Both show the placeholder "--" until the next setValue.
    void setTitle(const QString &title);
    void setTitleAndUnit(const QString &title, const QString &unit);

private:
    void showValueText(const QString &valueText);

    QString m_title;
    QString m_unit;
};
