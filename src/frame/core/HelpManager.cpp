/*
 * Queues help tips and shows them one dialog at a time. The first tip queued while idle schedules
 * the processing, and each accepted dialog calls it again until the queue is empty.
 */
#include "HelpManager.h"

#include "HelpSignaler.h"
#include "HelpTipDialog.h"

#include <QDebug>
#include <QWidget>

HelpManager &HelpManager::instance()
{
    static HelpManager manager;
    return manager;
}

HelpManager::HelpManager()
    : QObject(nullptr)
{
    qRegisterMetaType<HelpTip>("HelpTip");
}

void HelpManager::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
}

void HelpManager::addMessage(const HelpTip &tip, const QString &instrumentName)
{
    enqueue(nullptr, tip, instrumentName);
}

HelpSignaler *HelpManager::addMessageWithSignal(const HelpTip &tip, const QString &instrumentName)
{
    // Created without a parent; the queue holds it by QPointer, so if it is deleted early the tip
    // still shows and no release is connected.
    auto *signaler = new HelpSignaler;
    enqueue(signaler, tip, instrumentName);
    return signaler;
}

void HelpManager::enqueue(HelpSignaler *signaler, const HelpTip &tip, const QString &instrumentName)
{
    m_queue.enqueue(Message{signaler, instrumentName, tip});
    if (m_showing)
        return; // shown after the dialog now open (or already scheduled) is confirmed
    m_showing = true;
    // Queued rather than called directly, so the caller can connect to the returned signaler
    // before the dialog opens.
    QMetaObject::invokeMethod(this, &HelpManager::processMessageQueue, Qt::QueuedConnection);
}

void HelpManager::processMessageQueue()
{
    if (m_queue.isEmpty()) {
        m_showing = false;
        return;
    }
    m_showing = true;
    const Message message = m_queue.dequeue();

    auto *dialog = new HelpTipDialog(message.tip, message.instrumentName, m_mainWindow);
    // The waiting operation starts before the next tip is shown.
    if (message.signaler)
        connect(dialog, &QDialog::accepted, message.signaler.data(), &HelpSignaler::executionDue);
    connect(dialog, &QDialog::accepted, this, &HelpManager::processMessageQueue);

    qDebug() << Q_FUNC_INFO << "showing tip" << message.tip.title << "for" << message.instrumentName;
    emit instrumentNeedsAttention(message.instrumentName);
    dialog->show();
    dialog->activateWindow();
}
