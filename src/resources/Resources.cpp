#include "Resources.h"

#include <QDebug>
#include <QFile>

// Q_INIT_RESOURCE declares a function at the current scope; it must be called
// from outside any namespace.
static void registerKorvenResources()
{
    Q_INIT_RESOURCE(korven);
}

namespace Resources {

void init()
{
    static const bool registered = (registerKorvenResources(), true);
    Q_UNUSED(registered)
}

QString styleSheet()
{
    init();
    QFile file(QStringLiteral(":/styles/green.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << Q_FUNC_INFO << "cannot read" << file.fileName() << file.errorString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace Resources
