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
