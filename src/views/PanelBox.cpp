#include "PanelBox.h"

#include "Logger.h"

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

void followWriteFaults(QWidget *panel, Logger *logger)
{
    if (!panel || !logger)
        return;
    QObject::connect(logger, &Logger::writeFault, panel, [panel](const QString &message) {
        warning(panel, QObject::tr("Запись на диск"), message);
    });
}

} // namespace PanelBox
