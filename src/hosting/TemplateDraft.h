#pragma once

// A template file while it is being assembled: the template row begins it
// with its head, the panel (and the stages of a combined panel) append their
// sections and close the root, all while the row's save request is handled,
// and the row then writes the whole file in one checked write
// (FileWrites::replace): a write that fails leaves the template that was
// there whole, and the row tells the operator why. Drafts are named by the
// path of the file they become. GUI thread only.

#include <QByteArray>
#include <QString>

namespace TemplateDraft {

// Begins the draft of `path` with `head`; a draft of the same path that was
// not written is dropped.
void begin(const QString &path, const QByteArray &head);
// Appends `bytes` to the draft of `path`; false when no draft of it is open.
bool append(const QString &path, const QByteArray &bytes);
// Replaces the whole draft of `path` by `content`, to be written as
// `target` (a panel that names its file itself); false when no draft of
// `path` is open.
bool replace(const QString &path, const QByteArray &content, const QString &target);
// The draft of `path` taken, not written (empty when none is open).
QByteArray take(const QString &path);

struct Written
{
    QString path;   // the file written (or not)
    bool ok = false;
    QString reason; // why not
};
// Writes the draft of `path` to its file and closes it.
Written commit(const QString &path);

} // namespace TemplateDraft
