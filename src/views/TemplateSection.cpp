#include "TemplateSection.h"

#include "AbstractExperimentView.h"
#include "Dialogs.h"
#include "RestoreFileWriter.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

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

namespace {

bool readFileReporting(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
                       const QString &section, const std::function<bool(QXmlStreamReader &)> &read,
                       const QString &tag, const Report &report, const std::function<void()> &markFailed)
{
    const QString title = instrument + QStringLiteral("Ошибка чтения шаблона");
    auto fail = [view, &title, &report, &markFailed](const QString &text) {
        report(title, text);
        if (markFailed) {
            markFailed();
            return;
        }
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

} // namespace

bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag,
              const std::function<void()> &markFailed)
{
    return readFileReporting(
        view, instrument, fileName, section, read, tag,
        [view](const QString &title, const QString &text) { Dialogs::warning(view, title, text); }, markFailed);
}

bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag,
              const Report &report)
{
    return readFileReporting(view, instrument, fileName, section, read, tag, report, {});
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

void writeStaticSteps(QXmlStreamWriter &w, const SteppedLoadingModel *model)
{
    using Measurements::Length;
    for (int i = 0; i < model->stepCount(); ++i) {
        const SteppedLoadingModel::Step s = model->step(i);
        w.writeStartElement(QStringLiteral("Step"));
        w.writeAttribute(QStringLiteral("Num"), QString::number(i));
        w.writeAttribute(QStringLiteral("Pressure"), RestoreFileWriter::formatReal(s.pressure.toKilopascals()));
        w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
        if (s.criterion == StepCells::Duration) {
            w.writeAttribute(QStringLiteral("DurationTime"), s.duration.toString());
        } else if (s.criterion == StepCells::Stabilisation) {
            w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
            if (s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation)
                w.writeAttribute(QStringLiteral("StabilisationParameter"),
                                 RestoreFileWriter::formatReal(s.stabilisationAbsolute.toMillimeters()));
            else if (s.stabilisationType == SteppedLoadingModel::RelativeStabilisation)
                w.writeAttribute(QStringLiteral("StabilisationParameter"),
                                 RestoreFileWriter::formatReal(s.stabilisationRelative));
            w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toString());
        }
        w.writeEndElement();
    }
}

bool readStaticSteps(QXmlStreamReader &xml, SteppedLoadingModel *model, const std::function<void()> &addRow)
{
    using Measurements::Length;
    using Measurements::Pressure;
    using Measurements::TimeLongInterval;
    nextSignificant(xml);
    for (int i = 0; xml.isStartElement() && xml.name() == QLatin1String("Step"); ++i) {
        const Attributes a{xml.attributes()};
        const int criterion = a.size() >= 3 ? a.integer(2) : -1;
        const int stabilisationType = a.size() >= 4 ? a.integer(3) : -1;
        const bool absoluteOrRelative = stabilisationType == SteppedLoadingModel::AbsoluteStabilisation
                                        || stabilisationType == SteppedLoadingModel::RelativeStabilisation;
        const int needed = criterion == StepCells::Duration        ? 4
                           : criterion == StepCells::Stabilisation ? (absoluteOrRelative ? 6 : 5)
                                                                   : 3;
        if (!require(xml, a, needed, QStringLiteral("Неверные параметры шага %1").arg(i + 1)))
            return false;
        addRow();
        SteppedLoadingModel::Step s = model->step(i);
        s.pressure = Pressure::fromKilopascals(a.number(1));
        s.criterion = criterion;
        if (criterion == StepCells::Duration) {
            s.duration = TimeLongInterval::fromString(a.last().toString());
        } else if (criterion == StepCells::Stabilisation) {
            s.stabilisationType = stabilisationType;
            if (stabilisationType == SteppedLoadingModel::AbsoluteStabilisation)
                s.stabilisationAbsolute = Length::fromMillimeters(a.number(4));
            else if (stabilisationType == SteppedLoadingModel::RelativeStabilisation)
                s.stabilisationRelative = a.number(4);
            s.stabilisationTime = TimeLongInterval::fromString(a.last().toString());
        }
        model->setStep(i, s);
        nextSignificant(xml);
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    return !xml.hasError();
}

} // namespace TemplateSection
