#pragma once

// Drives the experiment wizard the way an operator would, through its own
// buttons: the specimen editor runs it with Dialogs::exec, and the dialog
// responder installed here plays the operator's part.

#include "Dialogs.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QWizard>
#include <functional>

namespace WizardRig {

// The button that takes a page further: Finish on a last page, Commit on a
// commit page, Next otherwise.
inline QWizard::WizardButton forwardButton(QWizard *wizard)
{
    QWizardPage *page = wizard->currentPage();
    if (page->nextId() == -1)
        return QWizard::FinishButton;
    return page->isCommitPage() ? QWizard::CommitButton : QWizard::NextButton;
}

// Presses the forward button when it is shown and enabled; false when it is
// not (a dead button) or when the wizard stayed on the page.
inline bool forward(QWizard *wizard)
{
    QAbstractButton *button = wizard->button(forwardButton(wizard));
    if (!button->isVisible() || !button->isEnabled())
        return false;
    const int before = wizard->currentId();
    const bool last = forwardButton(wizard) == QWizard::FinishButton;
    QTest::mouseClick(button, Qt::LeftButton);
    return last ? wizard->isHidden() : wizard->currentId() != before;
}

inline bool back(QWizard *wizard)
{
    QAbstractButton *button = wizard->button(QWizard::BackButton);
    if (!button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

inline void cancel(QWizard *wizard)
{
    QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
}

// Shows the wizard (which enters its first page) and hands it to the script;
// the run's result is the wizard's, as exec() would return it.
using Script = std::function<void(QWizard *)>;
inline Dialogs::DialogResponder responder(Script script)
{
    return [script](QDialog *dialog) {
        auto *wizard = qobject_cast<QWizard *>(dialog);
        if (!wizard)
            return int(QDialog::Rejected);
        wizard->show();
        script(wizard);
        wizard->hide();
        return wizard->result();
    };
}

// Forward to the end, recording the ids of the pages visited.
inline Script walkThrough(QList<int> *visited)
{
    return [visited](QWizard *wizard) {
        for (int guard = 0; guard < 20 && wizard->isVisible(); ++guard) {
            visited->append(wizard->currentId());
            if (!forward(wizard))
                return;
        }
    };
}

} // namespace WizardRig
