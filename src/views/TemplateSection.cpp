/*
 * Reads and writes template sections as XML streams and reports a file that cannot be read.
 * readFile looks for a panel's sections and runs inside readDocument, which opens the file, runs
 * the walk it is given and turns a false result or a reader error into one warning box and a
 * failure mark. The step readers share one template that takes attributes by position, so the
 * order in which writeStaticSteps writes them is part of the format. Errors travel on the
 * QXmlStreamReader itself: once one is raised, atEnd() is true and the reading loops stop.
 */
#include "TemplateSection.h"

#include "AbstractExperimentView.h"
#include "ConsolidationAltModel.h"
#include "PanelBox.h"
#include "RestoreFileWriter.h"
#include "StepCells.h"
#include "TemplateDraft.h"
#include "SteppedLoadingModel.h"
#include "SteppedPressuriseModel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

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
    // Reached at the end of the document or after an error, so the caller gets EndDocument or
    // Invalid here and not a token to work on.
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

const char FileProperty[] = "templateFile";

// The outermost panel a widget lies in: the automatic triaxial panel for one
// of its stages.
QWidget *outermostPanel(QWidget *widget)
{
    QWidget *panel = widget;
    // The climb does not stop at the first panel found: each further one replaces it, so the last
    // match is the outermost. A widget with no panel around it gives itself.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<AbstractExperimentView *>(w))
            panel = w;
    }
    return panel;
}

// One box per file: the panel and its stages read the same file, and what is
// wrong with it is said once while its box is open.
void warnOnce(AbstractExperimentView *view, const QString &instrument, const QString &fileName, const QString &text)
{
    for (QMessageBox *box : outermostPanel(view)->findChildren<QMessageBox *>()) {
        // Only a visible box counts, so a box that was closed but still exists does not silence
        // the next warning about the same file.
        if (box->isVisible() && box->property(FileProperty).toString() == fileName)
            return;
    }
    const QString details = QObject::tr("Файл: %1\nПрибор: %2").arg(QFileInfo(fileName).fileName(), instrument);
    QMessageBox *box =
        PanelBox::instrumentWarning(view, instrument, QStringLiteral("Ошибка чтения шаблона"), text, details);
    // The mark that the search above compares; it holds the full file name, while the box text
    // shows only its last part.
    box->setProperty(FileProperty, fileName);
}

} // namespace

bool readDocument(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
                  const std::function<bool(QXmlStreamReader &)> &walk, const QString &tag,
                  const std::function<void()> &markFailed)
{
    // Shared by both failure paths. With markFailed given, the view's own template and restore
    // flags stay untouched.
    auto fail = [view, &instrument, &fileName, &markFailed](const QString &text) {
        warnOnce(view, instrument, fileName, text);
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
    // Both checks are needed: a walk may give false without raising an error, and the walk of
    // readFile always gives true and leaves its faults on the reader.
    if (walk(xml) && !xml.hasError())
        return true;
    fail(QStringLiteral("Схема содержит ошибки и не может быть открыта"));
    qInfo().noquote() << instrument << QStringLiteral("[%1] template error").arg(tag) << int(xml.error())
                      << xml.errorString();
    return false;
}

bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag,
              const std::function<void()> &markFailed)
{
    bool found = false;
    auto walk = [&section, &read, &found](QXmlStreamReader &xml) {
        while (!xml.atEnd() && !xml.hasError()) {
            // Each turn moves on first, so the token on which the section reader stopped is not
            // itself tested as the start of a section.
            xml.readNext();
            if (xml.isStartElement() && xml.name() == section) {
                found = true;
                if (!read(xml))
                    break;
            }
        }
        // Also reached when the section reader gave false; without a reader error the file still
        // counts as sound.
        return true;
    };
    if (!readDocument(view, instrument, fileName, walk, tag, markFailed))
        return false;
    // A stage of a combined test has no section when it was off at the save;
    // a panel of its own reads a file of another test.
    if (!found && outermostPanel(view) == view) {
        qInfo().noquote() << instrument << QStringLiteral("[%1] template").arg(tag) << fileName << "holds no"
                          << section;
        // The document itself was sound, so this path sets no failure flag and does not call
        // markFailed; the caller learns of it from the box and the false result.
        warnOnce(view, instrument, fileName, QObject::tr("Файл не содержит настроек этого испытания"));
        return false;
    }
    return true;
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
    if (TemplateDraft::append(fileName, section))
        return true;
    qWarning().noquote() << instrument << QStringLiteral("[%1] template file").arg(tag) << fileName
                         << "is not being saved";
    return false;
}

void writeStaticSteps(QXmlStreamWriter &w, const SteppedLoadingModel *model)
{
    using Measurements::Length;
    // The attribute count depends on the step: a timed one has 4, a stabilised one 6, or 5 when
    // its type is neither absolute nor relative, and one of another criterion 3. readStepRows
    // expects these same counts.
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
            // Written last in either case: at position 5 after a parameter, at position 4 without
            // one. The reader therefore takes it as the last attribute.
            w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toString());
        }
        w.writeEndElement();
    }
}

namespace {

const QString ShortStep = QStringLiteral("Неверные параметры шага %1");

// Where a programme's step rows depart from the static loading's.
template <typename Model>
struct StepRowForm
{
    // A member pointer, since the programmes name this field differently: pressure in one,
    // cellPressure in the others.
    Measurements::Pressure Model::Step::*pressure;
    // The absolute stabilisation parameter from the file's number.
    decltype(Model::Step::stabilisationAbsolute) (*absolute)(double);
    QString error; // the row, counted from 1, as %1
    // Takes a timed step's duration from position 3 instead of the last attribute; the two differ
    // only when a row has more than 4 attributes.
    bool durationAtThree = false;
    // Demands 6 attributes of every stabilised step, even one whose type is neither absolute nor
    // relative.
    bool parameterAlways = false;
};

template <typename Model>
bool readStepRows(QXmlStreamReader &xml, Model *model, const std::function<void()> &addRow,
                  const StepRowForm<Model> &form)
{
    using Time = decltype(Model::Step::duration);
    for (int i = 0; xml.isStartElement() && xml.name() == QLatin1String("Step"); ++i) {
        const Attributes a{xml.attributes()};
        // The size is tested before the value is read. A row of two attributes gets -1 here and
        // still needs at least 3, so require() rejects it before any position is used.
        const int criterion = a.size() >= 3 ? a.integer(2) : -1;
        const int stabilisationType = a.size() >= 4 ? a.integer(3) : -1;
        const bool withParameter = form.parameterAlways || stabilisationType == Model::AbsoluteStabilisation
                                   || stabilisationType == Model::RelativeStabilisation;
        // For example, the third row (i = 2) with relative stabilisation and only 5 attributes
        // needs 6, so the reader's error names step 3.
        const int needed = criterion == StepCells::Duration        ? 4
                           : criterion == StepCells::Stabilisation ? (withParameter ? 6 : 5)
                                                                   : 3;
        if (!require(xml, a, needed, form.error.arg(i + 1)))
            return false;
        // Comes after the check, so a damaged row is not added; rows read before it stay in the
        // model. The call must append exactly one row, as step(i) and setStep(i) address it by the
        // loop's index.
        addRow();
        // Starts from the row just added, so fields that the criterion does not use keep the
        // values that row came with.
        typename Model::Step s = model->step(i);
        s.*form.pressure = Measurements::Pressure::fromKilopascals(a.number(1));
        s.criterion = criterion;
        if (criterion == StepCells::Duration) {
            s.duration = Time::fromString((form.durationAtThree ? a.at(3) : a.last()).toString());
        } else if (criterion == StepCells::Stabilisation) {
            s.stabilisationType = stabilisationType;
            if (stabilisationType == Model::AbsoluteStabilisation)
                s.stabilisationAbsolute = form.absolute(a.number(4));
            else if (stabilisationType == Model::RelativeStabilisation)
                s.stabilisationRelative = a.number(4);
            s.stabilisationTime = Time::fromString(a.last().toString());
        }
        model->setStep(i, s);
        // For an element without content the first move reaches its end and the second the next
        // row or whatever follows the steps, where the loop's condition ends the reading.
        nextSignificant(xml);
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    return !xml.hasError();
}

} // namespace

bool readStaticSteps(QXmlStreamReader &xml, SteppedLoadingModel *model, const std::function<void()> &addRow)
{
    using Measurements::Length;
    // The caller stands on the token before the first step, so one move comes first; the readSteps
    // overloads below start on the current token instead. A programme without steps adds no rows
    // and still succeeds.
    nextSignificant(xml);
    return readStepRows(xml, model, addRow,
                        {&SteppedLoadingModel::Step::pressure, &Length::fromMillimeters, ShortStep});
}

bool readSteps(QXmlStreamReader &xml, ConsolidationAltModel *model, const std::function<void()> &addRow)
{
    using Measurements::Volume;
    return readStepRows(xml, model, addRow,
                        {&ConsolidationAltModel::Step::cellPressure, &Volume::fromCubicCentimeters, ShortStep});
}

bool readSteps(QXmlStreamReader &xml, SteppedPressuriseModel *model, const std::function<void()> &addRow)
{
    using Measurements::Pressure;
    // The two flags are durationAtThree and parameterAlways, in that order; the absolute parameter
    // is a pressure here, not a length or a volume.
    return readStepRows(xml, model, addRow,
                        {&SteppedPressuriseModel::Step::cellPressure, &Pressure::fromKilopascals,
                         QStringLiteral("Неверные параметры ступени %1"), true, true});
}

} // namespace TemplateSection
