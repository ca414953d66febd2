/*
 * Shows help tips one at a time: enqueue() stores a tip, a queued call starts
 * processMessageQueue(), and confirming a tip there leads to the next. m_showing is true from
 * scheduling until the queue is found empty or without a presenter, which keeps a second chain
 * from starting.
 */
#include "HelpManager.h"

#include "HelpSignaler.h"
#include "HelpTipPresenter.h"

#include <QDebug>
#include <memory>
#include <utility>

namespace {

HelpTipPresenter *s_presenter = nullptr;
// The singleton once it exists: registering a presenter does not create it.
HelpManager *s_manager = nullptr;

} // namespace

HelpManager &HelpManager::instance()
{
    static HelpManager manager;
    return manager;
}

HelpManager::HelpManager()
    : QObject(nullptr)
{
    qRegisterMetaType<HelpTip>("HelpTip");
    s_manager = this;
}

HelpManager::~HelpManager()
{
    s_manager = nullptr;
}

HelpTipPresenter *HelpManager::setPresenter(HelpTipPresenter *presenter)
{
    // The pointer is stored, not owned. Tips that waited for a presenter are started here, unless
    // a scheduled call is pending and will find the new one itself.
    HelpTipPresenter *previous = std::exchange(s_presenter, presenter);
    if (presenter && s_manager && !s_manager->m_queue.isEmpty() && !s_manager->m_showing)
        s_manager->scheduleProcessing();
    return previous;
}

void HelpManager::setMainWindow(QWidget *window)
{
    // The window is not remembered, so the presenter has to be registered first.
    if (s_presenter)
        s_presenter->setParentWindow(window);
    else
        qWarning() << Q_FUNC_INFO << "no help tip presenter to hand the window to";
}

void HelpManager::addMessage(const HelpTip &tip, const QString &instrumentName)
{
    enqueue(nullptr, tip, instrumentName);
}

HelpSignaler *HelpManager::addMessageWithSignal(const HelpTip &tip, const QString &instrumentName)
{
    auto *signaler = new HelpSignaler;
    enqueue(signaler, tip, instrumentName);
    return signaler;
}

void HelpManager::enqueue(HelpSignaler *signaler, const HelpTip &tip, const QString &instrumentName)
{
    m_queue.enqueue(Message{signaler, instrumentName, tip});
    if (!s_presenter) {
        qWarning().noquote() << Q_FUNC_INFO
                             << QStringLiteral("no help tip presenter: the tip \"%1\" for \"%2\" waits in the queue: \"%3\"")
                                    .arg(tip.title, instrumentName, tip.text);
    }
    if (m_showing)
        return; // shown after the tip now showing (or already scheduled) is confirmed
    scheduleProcessing();
}

void HelpManager::scheduleProcessing()
{
    // Set before the call runs, so several tips added in a row schedule it once. The queued call
    // also lets addMessageWithSignal() return, giving the caller time to connect to executionDue.
    m_showing = true;
    QMetaObject::invokeMethod(this, &HelpManager::processMessageQueue, Qt::QueuedConnection);
}

void HelpManager::processMessageQueue()
{
    if (m_queue.isEmpty() || !s_presenter) {
        m_showing = false; // without a presenter the tips stay queued until one is registered
        return;
    }
    m_showing = true;
    const Message message = m_queue.dequeue();

    // The waiting operation starts before the next tip is shown.
    auto done = std::make_shared<bool>(false);
    // Copies of this callback share the done flag, so confirming twice neither emits executionDue
    // again nor brings up the next tip early. m_showing is still true during the signal, so tips
    // added by its slots just join the queue.
    auto confirmed = [this, signaler = message.signaler, done] {
        if (*done)
            return;
        *done = true;
        if (signaler)
            emit signaler->executionDue();
        processMessageQueue();
    };

    qDebug() << Q_FUNC_INFO << "showing tip" << message.tip.title << "for" << message.instrumentName;
    emit instrumentNeedsAttention(message.instrumentName);
    s_presenter->present(message.tip, message.instrumentName, std::move(confirmed));
}
