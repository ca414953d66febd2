#pragma once

#include <QObject>

// Fires executionDue() once, when the operator has confirmed the tip it was
// queued with, and then deletes itself.
class HelpSignaler : public QObject
{
    Q_OBJECT

public:
    HelpSignaler();

signals:
    void executionDue();
};
