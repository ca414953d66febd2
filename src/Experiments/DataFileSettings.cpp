#include "DataFileSettings.h"

// Held here until the program's settings store provides these keys.
namespace {
QString g_testDataPath;
bool g_digitSeparate = true;
} // namespace

namespace DataFileSettings {

QString testDataPath()
{
    return g_testDataPath;
}

bool digitSeparate()
{
    return g_digitSeparate;
}

void setTestDataPath(const QString &path)
{
    g_testDataPath = path;
}

void setDigitSeparate(bool on)
{
    g_digitSeparate = on;
}

} // namespace DataFileSettings
