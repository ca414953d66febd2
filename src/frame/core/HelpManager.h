#pragma once

#include "HelpTip.h"

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

class HelpSignaler;
class QWidget;

// One queue of help tips for all instruments: the tips are shown one dialog
// at a time, in the order they were queued; confirming a tip with "Готово"
// releases what waits on its signaler and then shows the next one.
class HelpManager : public QObject
{
    Q_OBJECT

public:
    static HelpManager &instance();

    void setMainWindow(QWidget *window);
    void addMessage(const HelpTip &tip, const QString &instrumentName);
    HelpSignaler *addMessageWithSignal(const HelpTip &tip, const QString &instrumentName);

signals:
    void instrumentNeedsAttention(QString instrumentName);

private slots:
    void processMessageQueue();

private:
    struct Message
    {
        QPointer<HelpSignaler> signaler;
        QString instrumentName;
        HelpTip tip;
    };

    HelpManager();
    void enqueue(HelpSignaler *signaler, const HelpTip &tip, const QString &instrumentName);

    QPointer<QWidget> m_mainWindow;
    QQueue<Message> m_queue;
    // Set as soon as a tip is queued while idle (the processing is then
    // scheduled) and kept while a dialog shows; cleared when the queue is
    // found empty.
    bool m_showing = false;
};
