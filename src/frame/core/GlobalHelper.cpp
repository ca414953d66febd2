/*
 * Walks up QObject parent chains to find an ancestor by class or object name, and uses that search
 * to pass a warning to the presenter kept in one file-wide pointer.
 */
#include "GlobalHelper.h"

#include <QDebug>
#include <QObject>
#include <QString>

namespace {

GlobalHelper::WarningPresenter s_warningPresenter = nullptr;

} // namespace

QObject *GlobalHelper::findTriaxialShearExperiment(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        // Compares class names at run time, so derived classes match too; a null object skips the
        // loop.
        if (o->inherits("TriaxialShearExperiment"))
            return o;
    }
    return nullptr;
}

QObject *GlobalHelper::findParentByName(const QString &name, QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (o->objectName() == name)
            return o;
    }
    return nullptr;
}

GlobalHelper::WarningPresenter GlobalHelper::setWarningPresenter(WarningPresenter presenter)
{
    // Handed back so that the caller can restore it later.
    const WarningPresenter previous = s_warningPresenter;
    s_warningPresenter = presenter;
    return previous;
}

void GlobalHelper::showWarning(QObject *sender, const QString &message)
{
    qDebug().noquote() << "GlobalHelper::showWarning" << message;
    QObject *window = findParentByName(QStringLiteral("MainWindow"), sender);
    if (window && s_warningPresenter)
        s_warningPresenter(window, sender, message);
}
