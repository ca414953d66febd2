#pragma once

#include <QLabel>

// The large "Поиск устройств: N%" text shown while the ports are searched.
class ProgressLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ProgressLabel(QWidget *parent);

public slots:
    void setProgress(int progress);
};
