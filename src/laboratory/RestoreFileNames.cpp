/*
 * Builds the names of restore files and their templates, and takes such names apart again. A
 * type's code from testCode goes into restoreFileName, and the resulting name is the input from
 * which the companion functions, instrumentKey and startTime derive their results by position of
 * the dashes. Two predicates vet names that come from elsewhere before they are joined to a
 * folder. No state is kept between calls, and the disk is read only by listRestoreFiles.
 */
#include "RestoreFileNames.h"

#include "ExperimentType.h"

#include <QDir>

namespace RestoreFileNames {

namespace {
// Writing and parsing share this format, so a change here makes startTime reject names already on
// disk.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd-hh-mm-ss");
const QString XmlSuffix = QStringLiteral(".xml");

QString withoutXml(const QString &name)
{
    return name.endsWith(XmlSuffix) ? name.left(name.size() - XmlSuffix.size()) : name;
}
} // namespace

QString testCode(int type)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(type);
    return info && info->fileTag ? QString::fromLatin1(info->fileTag) : QString();
}

QString restoreFileName(const QString &instrumentName, const QDateTime &startTime, const QString &code)
{
    return instrumentName + '-' + startTime.toString(TimeFormat) + '-' + code + XmlSuffix;
}

QString templateCompanion(const QString &restoreFileName)
{
    return withoutXml(restoreFileName) + QStringLiteral("-template.xml");
}

QString doubleCompanion(const QString &restoreFileName, int frame, bool kinematic, int type)
{
    QString frameCode = kinematic ? QStringLiteral("-CK") : QStringLiteral("-CS");
    if (type == int(ExperimentType::DoubleFrozen) && !kinematic)
        frameCode = QStringLiteral("-CF");
    QString base = withoutXml(restoreFileName);
    // The last match is taken so that the same letters earlier in the name stay untouched. For
    // frame 1, kinematic, "A-2024-01-02-03-04-05-CD.xml" becomes
    // "A-2024-01-02-03-04-05-CK-secondTemplate.xml".
    const int at = base.lastIndexOf(QLatin1String("-CD"));
    if (at >= 0)
        base.replace(at, 3, frameCode);
    return base + (frame == 0 ? QStringLiteral("-template.xml") : QStringLiteral("-secondTemplate.xml"));
}

QStringList companionCandidates(const QString &restoreFileName)
{
    const QString base = withoutXml(restoreFileName);
    if (!base.endsWith(QLatin1String("CD")))
        return {base + QStringLiteral("-template.xml")};
    // Drops just the "D", since each tail below starts with the letter that replaces it: "-CD"
    // gives "-C", then "-CS-template.xml".
    const QString stem = base.left(base.size() - 1);
    QStringList names;
    for (const char *tail : {"S-template.xml", "K-template.xml", "F-template.xml", "T-template.xml",
                             "S-secondTemplate.xml", "K-secondTemplate.xml", "F-secondTemplate.xml",
                             "T-secondTemplate.xml"})
        names << stem + QLatin1String(tail);
    return names;
}

QStringList namePatterns()
{
    QStringList patterns{QStringLiteral("INSTR*@COM*-*-??.xml"), QStringLiteral("INSTR*@ttyUSB*-*-??.xml"),
                         QStringLiteral("INSTR*@ttyS*-*-??.xml")};
#ifdef Q_OS_LINUX
    patterns << QStringLiteral("INSTR*@ttyACM*-*-??.xml") << QStringLiteral("INSTR*@ttyAMA*-*-??.xml");
#endif
    return patterns;
}

QStringList listRestoreFiles(const QString &directory)
{
    QStringList entries;
    if (directory.isEmpty())
        return entries;
    const QDir dir(directory);
    for (const QString &pattern : namePatterns()) {
        const QStringList names = dir.entryList({pattern}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            if (!entries.contains(name))
                entries << name;
        }
    }
    return entries;
}

QString instrumentKey(const QString &restoreFileName)
{
    return restoreFileName.section('-', 0, 0);
}

QDateTime startTime(const QString &restoreFileName)
{
    const int first = restoreFileName.indexOf('-');
    const int last = restoreFileName.lastIndexOf('-');
    // A single dash makes both positions equal and leaves no text between them. In a companion
    // name the last dash comes after the code, so "-CS" stays in the text and parsing fails.
    if (first < 0 || last <= first)
        return QDateTime();
    return QDateTime::fromString(restoreFileName.mid(first + 1, last - first - 1), TimeFormat);
}

bool isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains('/') && !name.contains('\\') && !name.contains(':') && !name.contains(QChar(0));
}

bool isRelativePathBelow(const QString &path)
{
    if (path.isEmpty() || path.contains('\\') || path.contains(':') || path.contains(QChar(0)))
        return false;
    // Empty parts are kept by split, so "/a", "a//b" and "a/" each yield one and are refused.
    const QStringList parts = path.split('/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace RestoreFileNames
