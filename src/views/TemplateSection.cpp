#include "TemplateSection.h"

#include "AbstractExperimentView.h"
#include "Dialogs.h"

#include <QDebug>
#include <QFile>

namespace TemplateSection {

const char ClosingTag[] = "</ExperimentTemplate>";

QXmlStreamReader::TokenType nextSignificant(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Comment || token == QXmlStreamReader::ProcessingInstruction)
            continue;
        if (token == QXmlStreamReader::Characters && xml.isWhitespace())
            continue;
        return token;
    }
    return xml.tokenType();
}

bool require(QXmlStreamReader &xml, const Attributes &attributes, int count, const QString &error)
{
    if (attributes.size() >= count)
        return true;
    xml.raiseError(error);
    return false;
}

bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag)
{
    return readFile(view, instrument, fileName, section, read, tag,
                    [view](const QString &title, const QString &text) { Dialogs::warning(view, title, text); });
}

bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag,
              const Report &report)
{
    const QString title = instrument + QStringLiteral("Ошибка чтения шаблона");
    auto fail = [view, &title, &report](const QString &text) {
        report(title, text);
        view->setTemplateError(true);
        view->setRestoreStateError(true);
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Файл не может быть открыт. Операция прервана"));
        return false;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == section) {
            if (!read(xml))
                break;
        }
    }
    if (!xml.hasError())
        return true;
    fail(QStringLiteral("Схема содержит ошибки и не может быть открыта"));
    qInfo().noquote() << instrument << QStringLiteral("[%1] template error").arg(tag) << int(xml.error())
                      << xml.errorString();
    return false;
}

bool appendToTemplate(const QString &fileName, const QByteArray &section, const QString &instrument,
                      const QString &tag)
{
    // One write: the section and the closing tag reach the file together.
    return appendSection(fileName, section + QByteArray(ClosingTag), instrument, tag);
}

bool appendSection(const QString &fileName, const QByteArray &section, const QString &instrument,
                   const QString &tag)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << instrument << QStringLiteral("[%1] template file").arg(tag) << fileName
                             << "cannot be opened:" << file.errorString();
        return false;
    }
    file.seek(file.size());
    if (file.write(section) != section.size())
        qWarning().noquote() << instrument << QStringLiteral("[%1] template file").arg(tag) << fileName
                             << "not written in full:" << file.errorString();
    return true;
}

} // namespace TemplateSection
