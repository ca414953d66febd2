#pragma once

// The one place through which every modal box of the program passes. The
// frame registers the presenter that shows a request as a message box (and
// runs a dialog given to exec()); a test installs a responder that answers
// instead of a person and can record what was asked. With neither, a request
// is logged and gets its cautious answer (see ask()), so code without a
// window never blocks on a box nobody sees.

#include <QString>
#include <functional>
#include <type_traits>

class QDialog;
class QWidget;

namespace Dialogs {

// The message boxes, then the requests that return a text: a line of text
// (TextInput), a file to open (OpenFile), a folder (Directory) and a file to
// write (SaveFile).
enum class Kind { Information, Warning, Critical, Question, TextInput, OpenFile, Directory, SaveFile };

// How a TextInput shows what is typed.
enum class Echo { Normal, Password };

// The standard buttons; the numbers are those of QMessageBox::StandardButton.
enum StandardButton : unsigned {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Save = 0x00000800,
    SaveAll = 0x00001000,
    Open = 0x00002000,
    Yes = 0x00004000,
    YesToAll = 0x00008000,
    No = 0x00010000,
    NoToAll = 0x00020000,
    Abort = 0x00040000,
    Retry = 0x00080000,
    Ignore = 0x00100000,
    Close = 0x00200000,
    Cancel = 0x00400000,
    Discard = 0x00800000,
    Help = 0x01000000,
    Apply = 0x02000000,
    Reset = 0x04000000,
    RestoreDefaults = 0x08000000,
};

// A button, or a set of buttons. Made from Dialogs::StandardButton and from
// QMessageBox::StandardButton / StandardButtons alike (the numbers are the
// same) and compared with either, so widget code keeps writing
// QMessageBox::Yes | QMessageBox::No while the engine needs no widget header;
// static_cast turns it back into either enum.
class Button
{
    template <typename T>
    static constexpr bool isButtonLike =
        std::is_enum<T>::value || (std::is_class<T>::value && std::is_convertible<T, unsigned>::value);

public:
    constexpr Button() noexcept = default;
    template <typename T, std::enable_if_t<isButtonLike<T>, int> = 0>
    constexpr Button(T value) noexcept // NOLINT: implicit on purpose
        : m_bits(static_cast<unsigned>(value))
    {
    }
    template <typename E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
    constexpr explicit operator E() const noexcept
    {
        return static_cast<E>(m_bits);
    }
    constexpr explicit operator int() const noexcept { return static_cast<int>(m_bits); }

    constexpr unsigned bits() const noexcept { return m_bits; }
    constexpr bool contains(StandardButton button) const noexcept
    {
        return button != NoButton && (m_bits & button) == unsigned(button);
    }

    friend constexpr Button operator|(Button a, Button b) noexcept { return fromBits(a.m_bits | b.m_bits); }
    friend constexpr bool operator==(Button a, Button b) noexcept { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(Button a, Button b) noexcept { return a.m_bits != b.m_bits; }
    template <typename T, std::enable_if_t<isButtonLike<T>, int> = 0>
    friend constexpr bool operator==(Button a, T b) noexcept
    {
        return a == Button(b);
    }
    template <typename T, std::enable_if_t<isButtonLike<T>, int> = 0>
    friend constexpr bool operator==(T a, Button b) noexcept
    {
        return Button(a) == b;
    }
    template <typename T, std::enable_if_t<isButtonLike<T>, int> = 0>
    friend constexpr bool operator!=(Button a, T b) noexcept
    {
        return !(a == Button(b));
    }
    template <typename T, std::enable_if_t<isButtonLike<T>, int> = 0>
    friend constexpr bool operator!=(T a, Button b) noexcept
    {
        return !(Button(a) == b);
    }

private:
    static constexpr Button fromBits(unsigned bits) noexcept
    {
        Button button;
        button.m_bits = bits;
        return button;
    }

    unsigned m_bits = 0;
};

constexpr Button operator|(StandardButton a, StandardButton b) noexcept
{
    return Button(a) | Button(b);
}

struct Request
{
    Kind kind = Kind::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QString informativeText;
    Button buttons = Ok;
    Button defaultButton = NoButton;
    // TextInput, OpenFile, Directory: the text the window starts with (the
    // text, or the folder to start in); whoever answers with Ok puts the
    // answer here. `text` is the label of a TextInput.
    QString *input = nullptr;
    Echo echo = Echo::Normal;
    // OpenFile, SaveFile: the file type filters ("Xml (*.xml);;All files (*.*)").
    QString filter;
};

// Answers a box with the button pressed (NoButton stands for Escape / closing).
using Responder = std::function<Button(const Request &)>;
// Answers a dialog run with exec(): the QDialog::DialogCode (or other result).
using DialogResponder = std::function<int(QDialog *)>;

// Shows the boxes and runs the dialogs for real; the frame registers one.
class Presenter
{
public:
    virtual ~Presenter() = default;
    virtual Button ask(const Request &request) = 0;
    virtual int exec(QDialog *dialog) = 0;
};

// Asked in this order: the responder, the presenter, else the request is
// logged and answered cautiously: Cancel, No, NoToAll, Abort or Close when
// the box has one of them (in that order), else its only button, else
// NoButton (as if closed).
Button ask(const Request &request);

Button information(QWidget *parent, const QString &title, const QString &text, Button buttons = Ok);
Button warning(QWidget *parent, const QString &title, const QString &text, Button buttons = Ok);
Button critical(QWidget *parent, const QString &title, const QString &text, Button buttons = Ok);
Button question(QWidget *parent, const QString &title, const QString &text, Button buttons = Yes | No,
                Button defaultButton = NoButton);

// A line of text (Ok and Cancel): true and `*text` set when confirmed; false
// (and `*text` untouched) when cancelled. What is typed never reaches the log.
bool getText(QWidget *parent, const QString &title, const QString &label, Echo echo, QString *text);
// A file to open / a file to write / a folder, starting in `start`; empty
// when cancelled.
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &start,
                        const QString &filter = QString());
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &start,
                        const QString &filter = QString());
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &start);

// Runs a modal dialog: through the dialog responder, else the presenter
// (dialog->exec()); with neither it is logged and rejected (0).
int exec(QDialog *dialog);

// Null removes it. Not owned; the presenter must outlive its registration.
// Returns the previous one.
Presenter *setPresenter(Presenter *presenter);

// An empty function restores the default behaviour. Both return the previous one.
Responder setResponder(Responder responder);
DialogResponder setDialogResponder(DialogResponder responder);

// Installs responders for its lifetime and puts the previous ones back.
class ScopedResponder
{
public:
    explicit ScopedResponder(Responder responder, DialogResponder dialogResponder = {});
    ~ScopedResponder();
    ScopedResponder(const ScopedResponder &) = delete;
    ScopedResponder &operator=(const ScopedResponder &) = delete;

private:
    Responder m_previous;
    DialogResponder m_previousDialog;
};

} // namespace Dialogs
