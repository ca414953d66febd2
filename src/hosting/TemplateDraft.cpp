/*
 * Holds template files in memory, keyed by path, until commit writes each in one go. begin has to
 * come first: append and replace refuse a path without a draft, and take and commit both remove
 * the draft.
 */
#include "TemplateDraft.h"

#include "FileWrites.h"

#include <QDebug>
#include <QHash>

namespace {

struct Draft
{
    // Empty unless replace has named another file; commit then writes to the key path.
    QString target;
    QByteArray content;
};

QHash<QString, Draft> &drafts()
{
    static QHash<QString, Draft> open;
    return open;
}

} // namespace

void TemplateDraft::begin(const QString &path, const QByteArray &head)
{
    drafts().insert(path, {path, head});
}

bool TemplateDraft::append(const QString &path, const QByteArray &bytes)
{
    const auto draft = drafts().find(path);
    if (draft == drafts().end()) {
        qWarning().noquote() << Q_FUNC_INFO << "no template being saved as" << path;
        return false;
    }
    draft->content += bytes;
    return true;
}

bool TemplateDraft::replace(const QString &path, const QByteArray &content, const QString &target)
{
    const auto draft = drafts().find(path);
    if (draft == drafts().end()) {
        qWarning().noquote() << Q_FUNC_INFO << "no template being saved as" << path;
        return false;
    }
    draft->content = content;
    draft->target = target;
    return true;
}

QByteArray TemplateDraft::take(const QString &path)
{
    return drafts().take(path).content;
}

TemplateDraft::Written TemplateDraft::commit(const QString &path)
{
    // Taken out before the write, so a failed write leaves no draft behind and a new attempt
    // starts with begin.
    const Draft draft = drafts().take(path);
    Written written;
    written.path = draft.target.isEmpty() ? path : draft.target;
    written.ok = FileWrites::replace(written.path, draft.content, &written.reason);
    if (!written.ok)
        qWarning().noquote() << Q_FUNC_INFO << "template" << written.path << "not written:" << written.reason;
    return written;
}
