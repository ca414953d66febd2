#pragma once

// Reading and writing a panel's settings section: the element a panel appends
// to a template file begun by the template row, and the body of the companion
// of its restore file. Older files name the attributes of a section
// inconsistently, so sections are read by position, with the count of each
// element checked before any of its values is used.

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

class AbstractExperimentView;
class ConsolidationAltModel;
class SteppedLoadingModel;
class SteppedPressuriseModel;

namespace TemplateSection {

// The closing tag of the template root, written after the last section.
extern const char ClosingTag[];

// Positional access to the attributes of one element.
struct Attributes
{
    QXmlStreamAttributes list;
    int size() const { return list.size(); }
    QStringRef at(int pos) const { return list.at(pos).value(); }
    QStringRef last() const { return list.last().value(); }
    int integer(int pos) const { return at(pos).toInt(); }
    double number(int pos) const { return at(pos).toDouble(); }
};

// Moves to the next token that is not white space between elements, a comment
// or a processing instruction, and returns it.
QXmlStreamReader::TokenType nextSignificant(QXmlStreamReader &xml);

// True when the element has at least `count` attributes; otherwise raises
// `error` on the reader, which makes the whole file a damaged template.
bool require(QXmlStreamReader &xml, const Attributes &attributes, int count, const QString &error);

// Reads a template file with `walk`, which reads the document from its start
// and leaves a fault raised on the reader (or gives false). A file that does
// not open, or a damaged one, is shown to the operator as a template error
// ("<instrument>: Ошибка чтения шаблона", the file and the instrument under
// the text) in a box that does not wait (a running test goes on); a panel and
// its stages reading the same file show one box for it. It sets the panel's template and restore flags and gives false;
// the panel then clears its settings. `tag` names the panel in the program
// log. A panel that keeps its failure elsewhere (a frame of the double panel,
// the automatic triaxial panel's template flag alone) marks it with
// `markFailed` instead.
bool readDocument(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
                  const std::function<bool(QXmlStreamReader &)> &walk, const QString &tag,
                  const std::function<void()> &markFailed = {});
// The same for a panel whose settings are `section` elements: each is read
// with `read`, which leaves the reader after its element or raises the
// reader's error; a `read` that gives false without an error ends the walk.
// A panel of its own (not a stage of a combined test) told to read a sound
// file without its section says so in the same box and gives false.
bool readFile(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
              const QString &section, const std::function<bool(QXmlStreamReader &)> &read, const QString &tag,
              const std::function<void()> &markFailed = {});

// The "Step" elements of a stepped static loading programme, one per row:
// "Num", "Pressure", "Criterion" and the criterion's own attributes.
void writeStaticSteps(QXmlStreamWriter &w, const SteppedLoadingModel *model);
// Reads the "Step" elements that follow the current token into the empty
// programme, each row added with `addRow` (the editor's add-step action) and
// then filled; a row with fewer attributes than its criterion needs raises
// the reader's error. Leaves the reader on the first token after the steps.
bool readStaticSteps(QXmlStreamReader &xml, SteppedLoadingModel *model, const std::function<void()> &addRow);

// The step rows of the programmes that share the static loading's layout,
// read by position: 1 the step's pressure (kPa), 2 "Criterion", then a timed
// step's duration, or a stabilised step's type, the parameter of an absolute
// (in the programme's own unit) or relative stabilisation and, last, its
// time. Each reads the "Step" elements from the current token on, as
// readStaticSteps does.
// The compaction programme (the absolute parameter in cm3).
bool readSteps(QXmlStreamReader &xml, ConsolidationAltModel *model, const std::function<void()> &addRow);
// The simple saturation programme (kPa): a timed step's duration stands at
// position 3, and a stabilised step always carries its parameter.
bool readSteps(QXmlStreamReader &xml, SteppedPressuriseModel *model, const std::function<void()> &addRow);

// Appends the section and the closing tag to the draft of the template file
// the template row began (TemplateDraft), which the row writes once the
// panels have answered. A file that is not being saved is logged and gives
// false (the panel then reports nothing stored).
bool appendToTemplate(const QString &fileName, const QByteArray &section, const QString &instrument,
                      const QString &tag);
// The same for a stage of a combined template: the section alone, after the
// file's whole present content; whoever began the file closes it.
bool appendSection(const QString &fileName, const QByteArray &section, const QString &instrument,
                   const QString &tag);

} // namespace TemplateSection
