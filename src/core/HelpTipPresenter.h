#pragma once

#include <functional>

class QString;
class QWidget;
struct HelpTip;

// Shows help tips to the operator, one at a time, as HelpManager hands them
// over. The frame registers the one that opens the tip dialogs; a test
// registers one that records the tips and confirms them itself.
class HelpTipPresenter
{
public:
    virtual ~HelpTipPresenter() = default;

    // The window the tips are to stay above (may be null); kept by the
    // presenter as long as the window lives. Ignored by default.
    virtual void setParentWindow(QWidget *window);
    // Shows the tip for the instrument (an empty name: for none) and calls
    // confirmed() when the operator has confirmed it; the next tip is handed
    // over only then. Calls after the first do nothing.
    virtual void present(const HelpTip &tip, const QString &instrumentName, std::function<void()> confirmed) = 0;
};
