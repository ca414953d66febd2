/*
 * Centres the lamp's text and restyles it after storing the flag polishing reads.
 */
#include "IndicatorWidget.h"

#include <QStyle>

IndicatorWidget::IndicatorWidget(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void IndicatorWidget::setActive(bool active)
{
    m_active = active;
    style()->unpolish(this);
    style()->polish(this);
    update();
}
