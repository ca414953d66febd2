#pragma once

#include <QMetaType>
#include <QString>

// What the operator must do by hand before an operation begins: a title and
// an instruction text.
struct HelpTip
{
    HelpTip() = default;
    HelpTip(const QString &title, const QString &text)
        : title(title)
        , text(text)
    {
    }

    QString title;
    QString text;
};

Q_DECLARE_METATYPE(HelpTip)
