#pragma once

#include <memory>

class HelpTipPresenter;
namespace Dialogs {
class Presenter;
}

// The frame's side of the operator prompts: help tips open a HelpTipDialog
// above the main window, message boxes a QMessageBox and Dialogs::exec runs
// the dialog. Registered for the object's lifetime (main makes one at
// start-up); the previous presenters are put back when it is destroyed.
class FramePrompts
{
public:
    FramePrompts();
    ~FramePrompts();
    FramePrompts(const FramePrompts &) = delete;
    FramePrompts &operator=(const FramePrompts &) = delete;

private:
    std::unique_ptr<HelpTipPresenter> m_tips;
    std::unique_ptr<Dialogs::Presenter> m_boxes;
    HelpTipPresenter *m_previousTips = nullptr;
    Dialogs::Presenter *m_previousBoxes = nullptr;
};
