#pragma once

#include "HelpTip.h"
#include "HelpTipPresenter.h"

#include <QList>
#include <QObject>
#include <QString>

namespace TestSupport {

// Stands in for the operator in tests that run without windows: registered
// as the help tip presenter for its lifetime (the previous one is put back
// afterwards), it records every tip handed over and confirms the one showing
// when told, or by itself from the event loop.
class TipRecorder : public HelpTipPresenter
{
public:
    struct Tip
    {
        HelpTip tip;
        QString instrumentName;
    };

    enum class Answer { WhenTold, ByItself };

    explicit TipRecorder(Answer answer = Answer::WhenTold);
    ~TipRecorder() override;
    TipRecorder(const TipRecorder &) = delete;
    TipRecorder &operator=(const TipRecorder &) = delete;

    void present(const HelpTip &tip, const QString &instrumentName, std::function<void()> confirmed) override;

    // Every tip handed over, in order.
    const QList<Tip> &tips() const { return m_tips; }
    // The tip showing and not yet confirmed (the last one handed over), if any.
    bool isShowing() const { return bool(m_confirm); }
    Tip showing() const { return isShowing() ? m_tips.last() : Tip(); }
    // Confirms the tip showing; nothing when none shows. The next queued tip
    // is handed over from inside this call.
    void confirm();
    void clear() { m_tips.clear(); }

private:
    Answer m_answer;
    QList<Tip> m_tips;
    std::function<void()> m_confirm;
    QObject m_context; // the queued confirmations die with the recorder
    HelpTipPresenter *m_previous = nullptr;
};

} // namespace TestSupport
