/*
 * Routes message boxes and modal dialogs through two replaceable functions, one for requests and
 * one for ready-made dialogs. The four shorthand functions build a Request through askWith and end
 * in ask, which calls the responder if one is set and otherwise shows a QMessageBox. exec makes
 * the same choice for a QDialog. The responders are state shared by the whole program, and
 * ScopedResponder swaps both and later restores them.
 */
#include "Dialogs.h"

#include <QDebug>
#include <QDialog>

namespace {

// A function-local static is built on first use, so a responder can be set even during static
// initialisation. The reference lets setResponder replace it in place.
Dialogs::Responder &responderSlot()
{
    static Dialogs::Responder responder;
    return responder;
}

Dialogs::DialogResponder &dialogResponderSlot()
{
    static Dialogs::DialogResponder responder;
    return responder;
}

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
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn when
    // a new Kind is not handled.
    return QMessageBox::NoIcon;
}

// Leaves informativeText empty; a caller that needs it fills a Request and calls ask itself.
QMessageBox::StandardButton askWith(Dialogs::Kind kind, QWidget *parent, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    Dialogs::Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return Dialogs::ask(request);
}

} // namespace

namespace Dialogs {

QMessageBox::StandardButton ask(const Request &request)
{
    // An empty std::function tests as false, which is how the default behaviour is chosen.
    if (responderSlot())
        return responderSlot()(request);

    QMessageBox box(iconFor(request.kind), request.title, request.text, request.buttons, request.parent);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);
    // With NoButton the choice of default button is left to QMessageBox.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    const int answer = box.exec();
    // Escape or the close button on a box without an escape button gives -1.
    return answer < 0 ? QMessageBox::NoButton : static_cast<QMessageBox::StandardButton>(answer);
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    return askWith(Kind::Information, parent, title, text, buttons);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    return askWith(Kind::Warning, parent, title, text, buttons);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons)
{
    return askWith(Kind::Critical, parent, title, text, buttons);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return askWith(Kind::Question, parent, title, text, buttons, defaultButton);
}

int exec(QDialog *dialog)
{
    // Checked before the responder, so a responder is never handed a null dialog.
    if (!dialog) {
        qWarning() << Q_FUNC_INFO << "no dialog to run";
        return QDialog::Rejected;
    }
    if (dialogResponderSlot())
        return dialogResponderSlot()(dialog);
    return dialog->exec();
}

Responder setResponder(Responder responder)
{
    // The old function is moved out before the slot is overwritten, so the caller can put it back
    // later.
    Responder previous = std::move(responderSlot());
    responderSlot() = std::move(responder);
    return previous;
}

DialogResponder setDialogResponder(DialogResponder responder)
{
    DialogResponder previous = std::move(dialogResponderSlot());
    dialogResponderSlot() = std::move(responder);
    return previous;
}

// Leaving out dialogResponder installs an empty one, so exec runs dialogs for real in this scope
// even if an outer scope had set a responder.
ScopedResponder::ScopedResponder(Responder responder, DialogResponder dialogResponder)
    : m_previous(setResponder(std::move(responder)))
    , m_previousDialog(setDialogResponder(std::move(dialogResponder)))
{
}

// Nested scopes must end in reverse order. If B is set inside A, B holds A's responder; were A to
// end first, B would later put A's responder back.
ScopedResponder::~ScopedResponder()
{
    setResponder(std::move(m_previous));
    setDialogResponder(std::move(m_previousDialog));
}

} // namespace Dialogs
