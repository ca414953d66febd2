#include "TipRecorder.h"

#include "HelpManager.h"

#include <utility>

namespace TestSupport {

TipRecorder::TipRecorder(Answer answer)
    : m_answer(answer)
    , m_previous(HelpManager::setPresenter(this))
{
}

TipRecorder::~TipRecorder()
{
    HelpManager::setPresenter(m_previous);
    // A recorder that answers by itself answers a tip it still holds when it
    // goes before its queued answer ran: else the help queue would wait for
    // that tip forever and hold back every later one.
    if (m_answer == Answer::ByItself)
        confirm();
}

void TipRecorder::present(const HelpTip &tip, const QString &instrumentName, std::function<void()> confirmed)
{
    m_tips.append(Tip{tip, instrumentName});
    m_confirm = std::move(confirmed);
    if (m_answer == Answer::ByItself)
        QMetaObject::invokeMethod(&m_context, [this] { confirm(); }, Qt::QueuedConnection);
}

void TipRecorder::confirm()
{
    std::function<void()> confirmed = std::exchange(m_confirm, {});
    if (confirmed)
        confirmed();
}

} // namespace TestSupport
