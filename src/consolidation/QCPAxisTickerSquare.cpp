#include "QCPAxisTickerSquare.h"

QString QCPAxisTickerSquare::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    return locale.toString(tick * tick, formatChar.toLatin1(), precision);
}
