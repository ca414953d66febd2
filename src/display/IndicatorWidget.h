#pragma once

// A lamp: a label whose look the application style sheet switches through
// the property `active` (IndicatorWidget[active="true"] is the alarm look).

#include <QLabel>

class IndicatorWidget : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit IndicatorWidget(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    // Polishes the widget again on every call, so that the style sheet's
    // rules on the property take effect at once.
    void setActive(bool active);

private:
    bool m_active = false;
};
