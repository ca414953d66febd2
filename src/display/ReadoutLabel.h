#pragma once

// One measured value in large type with its unit beside it and its title in
// small type underneath. Every call rebuilds the text from the value text
// shown last.
//
// A value that is not current (the instrument's port is away, or a board
// restart holds the test; or its own sensor is not read) stays shown,
// greyed, with a tooltip that says why, until the label is current again.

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
    // Current by default. A value not current has `why` for its tooltip
    // (staleToolTip() when empty).
    void setCurrent(bool current, const QString &why = QString());
    // The same for the reading of the value's own sensor, apart from the
    // whole panel's: the value is current when both are, and the panel's
    // reason is the one its tooltip gives.
    void setReadingCurrent(bool current, const QString &why);
    // The same for the zero the value counts from: a value counted from a
    // zero its test has not set (the one an earlier test left in the
    // board) is not current until the test sets its own.
    void setZeroCurrent(bool current, const QString &why = QString());
    bool isCurrent() const { return m_current && m_readingCurrent && m_zeroCurrent; }
    bool isZeroCurrent() const { return m_zeroCurrent; }

    // The mark of a value that is not current, for any label that shows
    // one: its colour and the tooltip that says why.
    static const char *const StaleColor;
    static QString staleToolTip();
    // The tooltip of a value read while a board restart holds the test.
    static QString restartToolTip();
    // The tooltip of a value counted from a zero its test has not set.
    static QString earlierZeroToolTip();
    // A value as a readout shows it: fixed-point with `precision` decimals,
    // and a value that rounds to zero without a sign (sensor noise around a
    // zero reads "0.000", not "-0.000").
    static QString numberText(double value, int precision);

private:
    void showValueText(const QString &valueText);
    void showMark(bool wasCurrent);

    QString m_title;
    QString m_unit;
    QString m_valueText;
    bool m_current = true;
    QString m_why;
    bool m_readingCurrent = true;
    QString m_readingWhy;
    bool m_zeroCurrent = true;
    QString m_zeroWhy;
};
