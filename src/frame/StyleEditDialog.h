#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class StyleEditDialog;
}

// Shows the application's style sheet as text and applies edits to the
// running program at once. Nothing is saved: the next start uses the
// compiled-in style sheet again.
class StyleEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit StyleEditDialog(QWidget *parent);
    ~StyleEditDialog() override;

private slots:
    void reloadStyles();
    void applyStyles();

private:
    std::unique_ptr<Ui::StyleEditDialog> m_ui;
};
