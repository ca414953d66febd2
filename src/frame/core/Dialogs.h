#pragma once

// The one place through which every modal box of the program passes. By
// default a request is shown as a QMessageBox (or, for exec(), the dialog is
// run as it is); a test installs a responder that answers instead of a person
// and can record what was asked.

#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace Dialogs {

enum class Kind { Information, Warning, Critical, Question };

struct Request
{
    Kind kind = Kind::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers a box with the button pressed (NoButton stands for Escape / closing).
using Responder = std::function<QMessageBox::StandardButton(const Request &)>;
// Answers a dialog run with exec(): the QDialog::DialogCode (or other result).
using DialogResponder = std::function<int(QDialog *)>;

QMessageBox::StandardButton ask(const Request &request);

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Runs a modal dialog (dialog->exec()) unless a dialog responder is installed.
int exec(QDialog *dialog);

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
