/*
 * Puts the program's prompts on screen as Qt dialogs. One presenter turns each help tip into a
 * non-modal dialog, the other runs message, text and path requests modally and turns the outcome
 * into a Dialogs button. FramePrompts owns both and keeps them registered while it lives. Text and
 * path requests use the string behind request.input both as the starting value and as the place
 * for the answer.
 */
#include "FramePrompts.h"

#include "Dialogs.h"
#include "HelpManager.h"
#include "HelpTipDialog.h"
#include "HelpTipPresenter.h"
#include "MainWindow.h"
#include "ScreenRoom.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace {

// ask casts button values straight to and from QMessageBox, so a differing number would show or
// report the wrong button.
static_assert(Dialogs::Yes == unsigned(QMessageBox::Yes) && Dialogs::No == unsigned(QMessageBox::No)
                  && Dialogs::Ok == unsigned(QMessageBox::Ok) && Dialogs::Cancel == unsigned(QMessageBox::Cancel)
                  && Dialogs::RestoreDefaults == unsigned(QMessageBox::RestoreDefaults),
              "Dialogs buttons carry the numbers of QMessageBox's");

// Each tip in a non-modal dialog; its "Готово" confirms the tip. Above the
// main window a tip belongs to its instrument's tab: it comes into sight with
// that tab (MainWindow::instrumentInSight), and waits out of sight while
// another is shown.
class TipDialogPresenter : public HelpTipPresenter
{
public:
    void setParentWindow(QWidget *window) override { m_window = window; }

    void present(const HelpTip &tip, const QString &instrumentName, std::function<void()> confirmed) override
    {
        // No pointer is kept: the dialog deletes itself on close, and showTipsInSight finds
        // waiting tips among the main window's direct children.
        auto *dialog = new HelpTipDialog(tip, instrumentName, m_window);
        // With the dialog as context, the callback can't run after the dialog is gone.
        QObject::connect(dialog, &QDialog::accepted, dialog, std::move(confirmed));
        // Null when there is no window or it is not a MainWindow; the tip is then shown at once.
        auto *window = qobject_cast<MainWindow *>(m_window.data());
        if (window && !window->instrumentInSight(instrumentName)) {
            // Out of sight: its tab says that it waits there.
            window->showTipsInSight();
            return;
        }
        dialog->show();
        dialog->activateWindow();
    }

private:
    // Turns null when the window is destroyed, so a later tip opens without a parent instead of
    // with a dangling one.
    QPointer<QWidget> m_window;
};

QMessageBox::Icon iconFor(Dialogs::Kind kind)
{
    switch (kind) {
    case Dialogs::Kind::Information:
        return QMessageBox::Information;
    case Dialogs::Kind::Warning:
        return QMessageBox::Warning;
    case Dialogs::Kind::Critical:
        return QMessageBox::Critical;
    case Dialogs::Kind::Question:
        return QMessageBox::Question;
    // ask sends these kinds to their own dialogs before an icon is needed. They are listed in
    // place of a default so that the compiler can warn about a new kind.
    case Dialogs::Kind::TextInput:
    case Dialogs::Kind::OpenFile:
    case Dialogs::Kind::Directory:
    case Dialogs::Kind::SaveFile:
        break;
    }
    return QMessageBox::NoIcon;
}

class MessageBoxPresenter : public Dialogs::Presenter
{
public:
    Dialogs::Button ask(const Dialogs::Request &request) override
    {
        switch (request.kind) {
        case Dialogs::Kind::TextInput:
            return askText(request);
        case Dialogs::Kind::OpenFile:
        case Dialogs::Kind::Directory:
        case Dialogs::Kind::SaveFile:
            return askPath(request);
        default:
            break;
        }
        QMessageBox box(iconFor(request.kind), request.title, request.text,
                        QMessageBox::StandardButtons(QFlag(int(request.buttons))), request.parent);
        if (!request.informativeText.isEmpty())
            box.setInformativeText(request.informativeText);
        // Without a requested default, QMessageBox picks the button itself.
        if (request.defaultButton != Dialogs::NoButton)
            box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
        ScreenRoom::fitTitle(&box);
        const int answer = box.exec();
        // Escape or the close button on a box without an escape button gives -1.
        return answer < 0 ? Dialogs::Button(Dialogs::NoButton)
                          : Dialogs::Button(static_cast<QMessageBox::StandardButton>(answer));
    }

    // Every box and dialog shown here has its title whole in its title bar.
    int exec(QDialog *dialog) override
    {
        ScreenRoom::fitTitle(dialog);
        return dialog->exec();
    }

private:
    static Dialogs::Button askText(const Dialogs::Request &request)
    {
        QInputDialog dialog(request.parent);
        dialog.setWindowTitle(request.title);
        dialog.setLabelText(request.text);
        dialog.setTextEchoMode(request.echo == Dialogs::Echo::Password ? QLineEdit::Password : QLineEdit::Normal);
        if (request.input)
            dialog.setTextValue(*request.input);
        ScreenRoom::fitTitle(&dialog);
        // On cancel the caller's string stays as it was.
        if (dialog.exec() != QDialog::Accepted)
            return Dialogs::Cancel;
        if (request.input)
            *request.input = dialog.textValue();
        return Dialogs::Ok;
    }

    static Dialogs::Button askPath(const Dialogs::Request &request)
    {
        // A null input only means no starting path; the choice is still reported as Ok, but the
        // path goes nowhere.
        const QString start = request.input ? *request.input : QString();
        QString path;
        if (request.kind == Dialogs::Kind::OpenFile)
            path = QFileDialog::getOpenFileName(request.parent, request.title, start, request.filter);
        else if (request.kind == Dialogs::Kind::SaveFile)
            path = QFileDialog::getSaveFileName(request.parent, request.title, start, request.filter);
        else
            path = QFileDialog::getExistingDirectory(request.parent, request.title, start, QFileDialog::ShowDirsOnly);
        // The static QFileDialog functions return an empty string when the user cancels.
        if (path.isEmpty())
            return Dialogs::Cancel;
        if (request.input)
            *request.input = path;
        return Dialogs::Ok;
    }
};

} // namespace

FramePrompts::FramePrompts()
    : m_tips(std::make_unique<TipDialogPresenter>())
    , m_boxes(std::make_unique<MessageBoxPresenter>())
{
    // The registries get plain pointers while ownership stays in the unique_ptr members. What was
    // registered before is kept for the destructor.
    m_previousTips = HelpManager::setPresenter(m_tips.get());
    m_previousBoxes = Dialogs::setPresenter(m_boxes.get());
}

FramePrompts::~FramePrompts()
{
    // This runs before the members are destroyed, so neither registry is left pointing to a
    // deleted presenter. Objects that overlap must be destroyed in reverse order, or an older
    // one's presenter would be put back after its end.
    HelpManager::setPresenter(m_previousTips);
    Dialogs::setPresenter(m_previousBoxes);
}
