#include "PanelBox.h"

#include <QDebug>
#include <QMessageBox>

namespace PanelBox {

QMessageBox *warning(QWidget *parent, const QString &title, const QString &text)
{
    qInfo().noquote() << "[PanelBox]" << title << ":" << text;
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

} // namespace PanelBox
