/*
 * Turns single settings entries into typed values, whether the variant holds a native type or
 * text. The number and bool readers take a value directly when its type already fits and otherwise
 * parse its trimmed text; text itself is passed on untrimmed. The caller's target is assigned
 * last, after the checks have passed, and a refused value is logged under its full key.
 */
#include "SettingsValue.h"

#include <QDebug>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <cmath>

namespace {

QString fullKey(const QSettings &settings, const QString &key)
{
    const QString group = settings.group();
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

// A hand-written value with a comma reads back as a list; take it as the
// text it was written as.
QString valueText(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void warnUnreadable(const QSettings &settings, const QString &key, const QVariant &value,
                    const char *expected)
{
    qWarning() << Q_FUNC_INFO << "settings value" << fullKey(settings, key) << "="
               << valueText(value) << "is not" << expected << "; the current value is kept";
}

// Expects the key to exist: readDouble checks that first, so an absent key causes no warning here.
bool finiteDouble(QSettings &settings, const QString &key, double &result)
{
    const QVariant value = settings.value(key);
    bool ok = false;
    double d = 0.0;
    const int type = value.userType();
    // A bool is left to the text branch, where "true" fails to parse, instead of passing as 1.
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
        || type == QMetaType::LongLong)
        d = value.toDouble(&ok);
    else if (value.canConvert<QString>())
        d = valueText(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        warnUnreadable(settings, key, value, "a finite number");
        return false;
    }
    result = d;
    return true;
}

} // namespace

namespace SettingsValue {

QVariant number(double value)
{
    // Stored as a string, so this exact text goes into the file; finiteDouble parses it back
    // through its text branch.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

void warnRejected(const QSettings &settings, const QString &key, const QString &reason)
{
    qWarning() << Q_FUNC_INFO << "settings value" << fullKey(settings, key) << "refused:" << reason;
}

bool readInt(QSettings &settings, const QString &key, int &target)
{
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    bool ok = false;
    int i = 0;
    // Other numeric types go through text, so a stored 2.5 is refused rather than rounded.
    if (value.type() == QVariant::Int)
        i = value.toInt(&ok);
    else
        i = valueText(value).trimmed().toInt(&ok);
    if (!ok) {
        warnUnreadable(settings, key, value, "an integer");
        return false;
    }
    target = i;
    return true;
}

bool readDouble(QSettings &settings, const QString &key, double &target)
{
    return settings.contains(key) && finiteDouble(settings, key, target);
}

bool readFloat(QSettings &settings, const QString &key, float &target)
{
    double d = 0.0;
    if (!readDouble(settings, key, d))
        return false;
    // 1e39 is finite as a double but overflows a float, whose largest value is about 3.4e38.
    if (!std::isfinite(static_cast<float>(d))) {
        warnRejected(settings, key, QStringLiteral("out of the single-precision range"));
        return false;
    }
    target = static_cast<float>(d);
    return true;
}

bool readBool(QSettings &settings, const QString &key, bool &target)
{
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::Bool) {
        target = value.toBool();
        return true;
    }
    // Case and outer spaces do not matter, but "yes" or "2" is refused.
    const QString text = valueText(value).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        target = true;
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        target = false;
        return true;
    }
    warnUnreadable(settings, key, value, "true or false");
    return false;
}

bool readText(QSettings &settings, const QString &key, QString &target)
{
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    if (value.type() != QVariant::String && value.type() != QVariant::StringList
        && !value.canConvert<QString>()) {
        warnUnreadable(settings, key, value, "a text");
        return false;
    }
    // An empty text counts as a value and replaces the target.
    target = valueText(value);
    return true;
}

} // namespace SettingsValue
