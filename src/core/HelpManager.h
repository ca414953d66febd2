#pragma once

#include "HelpTip.h"

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

class HelpSignaler;
class HelpTipPresenter;
class QWidget;

// One queue of help tips for all instruments: the tips are shown one at a
// time, in the order they were queued, by the registered presenter (the
// frame's opens a dialog); confirming a tip ("Готово") releases what waits on
// its signaler and then shows the next one. Without a presenter the tips are
// logged and wait in the queue, and so does whatever waits on them.
class HelpManager : public QObject
{
    Q_OBJECT

public:
    static HelpManager &instance();

    // Registers the presenter (not owned; null: none) and returns the previous
    // one. Tips waiting for a presenter are shown once one is registered.
    static HelpTipPresenter *setPresenter(HelpTipPresenter *presenter);

    // Hands the window that is to parent the tips to the presenter.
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
    ~HelpManager() override;
    void enqueue(HelpSignaler *signaler, const HelpTip &tip, const QString &instrumentName);
    void scheduleProcessing();

    QQueue<Message> m_queue;
    // Set as soon as a tip is queued while idle (the processing is then
    // scheduled) and kept while a tip shows; cleared when the queue is found
    // empty or no presenter is registered.
    bool m_showing = false;
};
