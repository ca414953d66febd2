#include "PanelRestoreFile.h"

#include "RestoreFileNames.h"
#include "SettingsManager.h"
#include "TemplateSection.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTimer>

PanelRestoreFile::PanelRestoreFile(QString tag)
    : m_tag(std::move(tag))
{
}

QString PanelRestoreFile::folder()
{
    return SettingsManager::instance().restorePath();
}

void PanelRestoreFile::create(const QString &instrument, ExperimentType type)
{
    const QString code = RestoreFileNames::testCode(int(type));
    setName(RestoreFileNames::restoreFileName(instrument, QDateTime::currentDateTime(), code));
}

void PanelRestoreFile::setName(const QString &name)
{
    m_path = folder() + QLatin1Char('/') + name;
}

QString PanelRestoreFile::companionPath() const
{
    return m_path.left(m_path.size() - 4) + QStringLiteral("-template.xml");
}

QString PanelRestoreFile::name() const
{
    // The writer refuses anything but a bare name.
    return m_path.mid(folder().size() + 1);
}

QString PanelRestoreFile::companionName() const
{
    return companionPath().mid(folder().size() + 1);
}

bool PanelRestoreFile::write(const ExperimentManager::Experiment &status, ExperimentType type,
                             const QByteArray &section, const QString &instrument) const
{
    if (isEmpty())
        return false;
    const QByteArray companion =
        RestoreFileWriter::companionHead(int(type)) + section + QByteArray(TemplateSection::ClosingTag);
    return write(RestoreFileWriter::singleDocument(status), {{status.templateName, companion}}, instrument);
}

bool PanelRestoreFile::write(const QByteArray &document, const QVector<RestoreFileWriter::Companion> &companions,
                             const QString &instrument) const
{
    if (isEmpty())
        return false;
    QString error;
    if (RestoreFileWriter::write(folder(), name(), document, companions, &error))
        return true;
    qWarning().noquote() << instrument << QStringLiteral("[%1] restore file").arg(m_tag) << m_path
                         << "not written:" << error;
    return false;
}

void PanelRestoreFile::remove() const
{
    if (isEmpty())
        return;
    QFile::remove(m_path);
    QFile::remove(companionPath());
}

void PanelRestoreFile::removeLater(QObject *context, int delayMs, std::function<bool()> keep) const
{
    // The names as they are now: a later create() names another test.
    const PanelRestoreFile files = *this;
    QTimer::singleShot(delayMs, context, [files, keep = std::move(keep)] {
        if (!keep || !keep())
            files.remove();
    });
}
