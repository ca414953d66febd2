/*
 * Builds the list of soil names once during static initialisation and looks a code up by its
 * position; a code outside 0 to 17 gets a fallback text translated at the time of the call.
 */
#include "SoilTypes.h"

#include <QCoreApplication>

namespace {

const char *const Context = "SoilTypes";

QStringList buildSoilTypes()
{
    // The position is the stored code, so inserting or moving a name changes what existing codes
    // mean.
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("SoilTypes", "Другой"),
        QT_TRANSLATE_NOOP("SoilTypes", "Глина"),
        QT_TRANSLATE_NOOP("SoilTypes", "Суглинок"),
        QT_TRANSLATE_NOOP("SoilTypes", "Супесь"),
        QT_TRANSLATE_NOOP("SoilTypes", "Ил"),
        QT_TRANSLATE_NOOP("SoilTypes", "Сапропель"),
        QT_TRANSLATE_NOOP("SoilTypes", "Торф"),
        QT_TRANSLATE_NOOP("SoilTypes", "Пески"),
        QT_TRANSLATE_NOOP("SoilTypes", "Крупнообломочные породы"),
        QT_TRANSLATE_NOOP("SoilTypes", "Гранит"),
        QT_TRANSLATE_NOOP("SoilTypes", "Кварцит"),
        QT_TRANSLATE_NOOP("SoilTypes", "Мрамор"),
        QT_TRANSLATE_NOOP("SoilTypes", "Базальт"),
        QT_TRANSLATE_NOOP("SoilTypes", "Песчаник"),
        QT_TRANSLATE_NOOP("SoilTypes", "Туф"),
        QT_TRANSLATE_NOOP("SoilTypes", "Известняк"),
        QT_TRANSLATE_NOOP("SoilTypes", "Гипс"),
        QT_TRANSLATE_NOOP("SoilTypes", "Сланцы"),
    };
    QStringList list;
    for (const char *name : names)
        list << QCoreApplication::translate(Context, name); // no translator is installed yet
    return list;
}

} // namespace

// The order of static initialisation between source files is not fixed, so no other file's static
// object may read this list while it is being built.
const QStringList soilTypes = buildSoilTypes();

const QStringList &soilTypeList()
{
    return soilTypes;
}

QString soilTypeName(int soilType)
{
    if (soilType >= 0 && soilType < soilTypes.size())
        return soilTypes.at(soilType);
    return QCoreApplication::translate(Context, "Не выбран");
}
