#include "PanelBox.h"

#include <QDebug>
#include <QMessageBox>

namespace PanelBox {

namespace {

QMessageBox *show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    qInfo().noquote() << "[PanelBox]" << title << ":" << text;
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

} // namespace

QMessageBox *warning(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Warning, parent, title, text);
}

QMessageBox *information(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Information, parent, title, text);
}

} // namespace PanelBox
