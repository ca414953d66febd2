#pragma once

#include "HelpTip.h"

#include <QDialog>
#include <memory>

namespace Ui {
class HelpTipDialog;
}

// Shows one help tip. "Готово" is the only way out: the dialog has no close
// button and ignores Escape, so a tip is never left unconfirmed with its
// operation waiting for ever.
class HelpTipDialog : public QDialog
{
    Q_OBJECT

public:
    HelpTipDialog(const HelpTip &tip, const QString &instrumentName, QWidget *parent);
    ~HelpTipDialog() override;

public slots:
    void reject() override;

private slots:
    void on_btnTouchCloseButton_clicked();

private:
    std::unique_ptr<Ui::HelpTipDialog> m_ui;
};
