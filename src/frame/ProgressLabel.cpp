/*
 * Shows a centred percentage text, 0% at first, replaced whole by each setProgress call.
 */
#include "ProgressLabel.h"

ProgressLabel::ProgressLabel(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setProgress(0);
}

void ProgressLabel::setProgress(int progress)
{
    setText(tr("Поиск устройств: %1%").arg(progress));
}
