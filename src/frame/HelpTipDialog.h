#pragma once

#include "HelpTip.h"

#include <QDialog>
#include <memory>

namespace Ui {
class HelpTipDialog;
}

// Shows one help tip. "Готово" is the only way out: the dialog has no close
// button and ignores Escape, so a tip is never left unconfirmed with its
// operation waiting for ever. A text longer than the screen scrolls above
// the button.
class HelpTipDialog : public QDialog
{
    Q_OBJECT

public:
    HelpTipDialog(const HelpTip &tip, const QString &instrumentName, QWidget *parent);
    ~HelpTipDialog() override;

    // The instrument the tip is for (empty: none).
    QString instrumentName() const { return m_instrumentName; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_btnTouchCloseButton_clicked();

private:
    // The size of a short tip.
    static constexpr QSize LeastSize{480, 600};
    std::unique_ptr<Ui::HelpTipDialog> m_ui;
    QString m_instrumentName;
};
