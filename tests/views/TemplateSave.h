#pragma once

// A template saved the way the template row saves it: the file's draft begun
// with the head, the panel's request answered, then the draft written in one
// checked write.

#include "TemplateDraft.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace TemplateSave {

template <typename Request>
TemplateDraft::Written save(const QString &path, const QByteArray &head, Request request)
{
    TemplateDraft::begin(path, head);
    request();
    return TemplateDraft::commit(path);
}

// The same with the head the file at `path` holds now (a test writes it
// first).
template <typename Request>
TemplateDraft::Written onto(const QString &path, Request request)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return save(path, file.readAll(), request);
}

} // namespace TemplateSave
