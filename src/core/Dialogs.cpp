/*
 * Turns the one-line box, text and file helpers into a filled Request and passes it to ask(),
 * where a single chain decides who answers. The message boxes go through askWith(), the helpers
 * that return a text through askForText(), which also carries the answer back. exec() follows the
 * same chain for ready-made dialogs, with a responder slot of its own. The responders and the
 * presenter sit in statics that are swapped without a lock, so installing and asking belong on one
 * thread.
 */
#include "Dialogs.h"

#include <QDebug>

namespace {

// Built on first use, so a responder can be installed even while other statics are still being
// initialised; callers assign through the returned reference.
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

Dialogs::Presenter *&presenterSlot()
{
    static Dialogs::Presenter *presenter = nullptr;
    return presenter;
}

const char *kindName(Dialogs::Kind kind)
{
    switch (kind) {
    case Dialogs::Kind::Information:
        return "information";
    case Dialogs::Kind::Warning:
        return "warning";
    case Dialogs::Kind::Critical:
        return "critical";
    case Dialogs::Kind::Question:
        return "question";
    case Dialogs::Kind::TextInput:
        return "text input";
    case Dialogs::Kind::OpenFile:
        return "file";
    case Dialogs::Kind::Directory:
        return "folder";
    case Dialogs::Kind::SaveFile:
        return "file to write";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new Kind lacks its name.
    return "box";
}

Dialogs::Button cautiousAnswer(Dialogs::Button buttons)
{
    using namespace Dialogs;
    // The list order decides when a box has several refusals: Yes | No | Cancel gives Cancel, Yes
    // | No gives No.
    for (StandardButton refusal : {Cancel, No, NoToAll, Abort, Close}) {
        if (buttons.contains(refusal))
            return refusal;
    }
    // Clearing the lowest set bit leaves zero only when a single button was set. Ok is 0x400, and
    // 0x400 & 0x3ff is 0, so Ok answers itself; Save | Discard is 0x800800, and 0x800800 &
    // 0x8007ff is 0x800000, so the answer is NoButton.
    const unsigned bits = buttons.bits();
    const bool single = bits != 0 && (bits & (bits - 1)) == 0;
    return single ? buttons : Button(NoButton);
}

Dialogs::Button askWith(Dialogs::Kind kind, QWidget *parent, const QString &title, const QString &text,
                        Dialogs::Button buttons, Dialogs::Button defaultButton = Dialogs::NoButton)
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

// The text requests: Ok with the answer, else nothing.
bool askForText(Dialogs::Kind kind, QWidget *parent, const QString &title, const QString &label,
                Dialogs::Echo echo, QString *text, const QString &filter = QString())
{
    // Whoever answers writes into this copy, so the caller's text changes only after Ok, even if
    // the field was edited before cancelling.
    QString answer = text ? *text : QString();
    Dialogs::Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = label;
    request.buttons = Dialogs::Ok | Dialogs::Cancel;
    request.defaultButton = Dialogs::Ok;
    request.input = &answer;
    request.echo = echo;
    request.filter = filter;
    // Only exactly Ok confirms. With no one to ask, the Ok | Cancel set is answered with Cancel,
    // so the caller sees a cancelled request.
    if (Dialogs::ask(request) != Dialogs::Ok)
        return false;
    if (text)
        *text = answer;
    return true;
}

} // namespace

namespace Dialogs {

Button ask(const Request &request)
{
    if (responderSlot())
        return responderSlot()(request);
    if (Presenter *presenter = presenterSlot())
        return presenter->ask(request);

    const Button answer = cautiousAnswer(request.buttons);
    // request.input is left out on purpose of the log line, since it may hold a password. The
    // texts go into one arg() call, so a "%1" inside a title is not replaced in turn.
    qWarning().noquote() << Q_FUNC_INFO
                         << QStringLiteral("no one to show the %1 box \"%2\" to, answered with button 0x%3 - \"%4\" \"%5\"")
                                .arg(QLatin1String(kindName(request.kind)), request.title,
                                     QString::number(answer.bits(), 16), request.text, request.informativeText);
    return answer;
}

Button information(QWidget *parent, const QString &title, const QString &text, Button buttons)
{
    return askWith(Kind::Information, parent, title, text, buttons);
}

Button warning(QWidget *parent, const QString &title, const QString &text, Button buttons)
{
    return askWith(Kind::Warning, parent, title, text, buttons);
}

Button critical(QWidget *parent, const QString &title, const QString &text, Button buttons)
{
    return askWith(Kind::Critical, parent, title, text, buttons);
}

Button question(QWidget *parent, const QString &title, const QString &text, Button buttons, Button defaultButton)
{
    return askWith(Kind::Question, parent, title, text, buttons, defaultButton);
}

bool getText(QWidget *parent, const QString &title, const QString &label, Echo echo, QString *text)
{
    return askForText(Kind::TextInput, parent, title, label, echo, text);
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    // Starts as the start path, so an Ok that leaves the input alone returns that path unchanged.
    QString path = start;
    return askForText(Kind::OpenFile, parent, caption, QString(), Echo::Normal, &path, filter) ? path : QString();
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    QString path = start;
    return askForText(Kind::SaveFile, parent, caption, QString(), Echo::Normal, &path, filter) ? path : QString();
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &start)
{
    QString path = start;
    return askForText(Kind::Directory, parent, caption, QString(), Echo::Normal, &path) ? path : QString();
}

int exec(QDialog *dialog)
{
    constexpr int rejected = 0; // QDialog::Rejected
    // Checked ahead of the chain, so neither the responder nor the presenter is handed a null
    // dialog.
    if (!dialog) {
        qWarning() << Q_FUNC_INFO << "no dialog to run";
        return rejected;
    }
    if (dialogResponderSlot())
        return dialogResponderSlot()(dialog);
    if (Presenter *presenter = presenterSlot())
        return presenter->exec(dialog);
    qWarning() << Q_FUNC_INFO << "no one to show the dialog to: rejected";
    return rejected;
}

Presenter *setPresenter(Presenter *presenter)
{
    Presenter *previous = presenterSlot();
    presenterSlot() = presenter;
    return previous;
}

Responder setResponder(Responder responder)
{
    // A moved-from std::function holds an unspecified value, so the slot must be assigned straight
    // afterwards, even when the new responder is empty.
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

ScopedResponder::ScopedResponder(Responder responder, DialogResponder dialogResponder)
    : m_previous(setResponder(std::move(responder)))
    , m_previousDialog(setDialogResponder(std::move(dialogResponder)))
{
}

// Restores what was installed at construction, whatever is in the slots now, so nested scopes have
// to end in reverse order.
ScopedResponder::~ScopedResponder()
{
    setResponder(std::move(m_previous));
    setDialogResponder(std::move(m_previousDialog));
}

} // namespace Dialogs
