/*
 * Saves the calculation record of a consolidation curve as an XML document and restores it, in
 * five groups that can be chosen one by one. The root element carries a true/false attribute per
 * group, and the reader relies on these to learn what the file holds. Writing takes the choices
 * and internal data from the committed copies and the results from the published ones. Reading
 * first parses the whole text into a list of functions, then checks the wanted groups against the
 * root attributes, and only then runs the functions on the ConsProcCalc. A file that fails either
 * of the first two stages leaves the record as it was.
 */
#include "ConsProcData.h"

#include "ConsProcCalc.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

namespace {

// Six significant digits with a decimal point whatever the locale, so a value read back is
// rounded: 12345.678 is stored as 12345.7 and 0.00001234 as 1.234e-05.
QString real(double value)
{
    return QString::number(value, 'g', 6);
}

// The reader compares with exactly "true"; any other text, or a missing attribute, counts as
// false.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The children of the two results sections, in file order.
struct Meth1Field
{
    const char *name;
    // Pointers to members, used as results.*f.value and results.*f.valid, so that one row serves
    // both the writer and the reader. A result added to the table is stored and restored without
    // further code.
    double Meth1Results::*value;
    bool Meth1Results::*valid;
};
const Meth1Field Meth1Fields[] = {
    {"Cv", &Meth1Results::Cv, &Meth1Results::CvValid},
    {"Epsylon100", &Meth1Results::Epsylon100, &Meth1Results::Epsylon100Valid},
    {"t100", &Meth1Results::t100, &Meth1Results::t100Valid},
    {"Epsylon90", &Meth1Results::Epsylon90, &Meth1Results::Epsylon90Valid},
    {"t90", &Meth1Results::t90, &Meth1Results::t90Valid},
    {"Epsylon50", &Meth1Results::Epsylon50, &Meth1Results::Epsylon50Valid},
    {"t50", &Meth1Results::t50, &Meth1Results::t50Valid},
};

// Works as Meth1Field does, for the other results type; Calpha occurs only here.
struct Meth2Field
{
    const char *name;
    double Meth2Results::*value;
    bool Meth2Results::*valid;
};
const Meth2Field Meth2Fields[] = {
    {"Cv", &Meth2Results::Cv, &Meth2Results::CvValid},
    {"Calpha", &Meth2Results::Calpha, &Meth2Results::CalphaValid},
    {"Epsylon100", &Meth2Results::Epsylon100, &Meth2Results::Epsylon100Valid},
    {"t100", &Meth2Results::t100, &Meth2Results::t100Valid},
    {"Epsylon50", &Meth2Results::Epsylon50, &Meth2Results::Epsylon50Valid},
    {"t50", &Meth2Results::t50, &Meth2Results::t50Valid},
};

// The user's choices: element name, section and field.
struct ChoiceField
{
    const char *name;
    // Tells which of the two UserChoice sections the element belongs to; the reader passes over an
    // element that stands in the other one.
    bool method2;
    int ConsProcUserChoice::*field;
};
// Only the reader uses this table. The writer spells the same names out, so a choice added or
// renamed here has to be changed in writeConsProcData() too.
const ChoiceField ChoiceFields[] = {
    {"ABLimitValtype", false, &ConsProcUserChoice::ABLimitValtype},
    {"ABMethod", false, &ConsProcUserChoice::ABMethod},
    {"C1LimitValtype", true, &ConsProcUserChoice::C1LimitValtype},
    {"C2LimitValtype", true, &ConsProcUserChoice::C2LimitValtype},
    {"C1Method", true, &ConsProcUserChoice::C1Method},
    {"C2Method", true, &ConsProcUserChoice::C2Method},
};

// The values index GroupNames, GroupMessages and the wanted and present arrays, so a new group
// goes before Groups (the count) and needs an entry at the same place in both tables.
enum Group { GroupCalcParams, GroupExperimentData, GroupUserChoice, GroupCalcResults, GroupInternalCalcData, Groups };
// The names of the root's attributes. They are not always element names: UserChoice and
// CalcResults are each split into a _Method1 and a _Method2 section.
const char *const GroupNames[Groups] = {"CalcParams", "ExperimentData", "UserChoice", "CalcResults",
                                        "InternalCalcData"};
// Shown when a wanted group is absent from the file and the mode does not allow that; in the order
// of Group.
const char *const GroupMessages[Groups] = {
    "Ошибка файла. В файле отсутствуют задаваемые параметры для расчёта!",
    "Ошибка файла. В файле отсутствуют данные эксперимента!",
    "Ошибка файла. В файле отсутствуют параметры, выбираемые пользователем!",
    "Ошибка файла. В файле отсутствуют результаты расчётов!",
    "Ошибка файла. В файле отсутствуют внутренние рабочие данные!",
};

// The section flags count only in the SelectedData mode; every other mode asks for all five
// groups, whatever the flags say.
void wantedGroups(ConsProcDataMode mode, const ConsProcDataSections &sections, bool wanted[Groups])
{
    const bool all = mode != SelectedData;
    wanted[GroupCalcParams] = all || sections.CalcParams;
    wanted[GroupExperimentData] = all || sections.ExperimentData;
    wanted[GroupUserChoice] = all || sections.UserChoice;
    wanted[GroupCalcResults] = all || sections.CalcResults;
    wanted[GroupInternalCalcData] = all || sections.InternalCalcData;
}

// A line's end point as two attributes of one element. parseSection() takes only the names in
// ChoiceFields from a UserChoice section, so these elements are not read back from there.
void writeBound(QXmlStreamWriter &xml, const char *name, double x, double y)
{
    xml.writeEmptyElement(QString::fromLatin1(name));
    xml.writeAttribute(QStringLiteral("value_x"), real(x));
    xml.writeAttribute(QStringLiteral("value_y"), real(y));
}

void writeValue(QXmlStreamWriter &xml, const char *name, const QString &value)
{
    xml.writeEmptyElement(QString::fromLatin1(name));
    xml.writeAttribute(QStringLiteral("value"), value);
}

// The log gets the message in either case. The box is modal, so with show set the caller goes on
// only after the user has closed it.
void reportFailure(const QString &message, bool show)
{
    qWarning().noquote() << message;
    if (show)
        ConsProcCalc::showError(message);
}

} // namespace

// Returns 1 once the file is in place and 0 on any failure, without a message to the user. The
// record itself is not changed.
int writeConsProcData(const QString &fileName, ConsProcCalc *calc, ConsProcDataMode mode,
                      ConsProcDataSections sections)
{
    bool groups[Groups];
    wantedGroups(mode, sections, groups);
    if (fileName.isEmpty() || !calc)
        return 0;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so each
    // return before that leaves an earlier file of this name untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return 0;

    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ConsProcData"));
    // All five attributes are written, the false ones as well. A group marked false here is
    // treated as absent by the reader.
    for (int g = 0; g < Groups; ++g)
        xml.writeAttribute(QString::fromLatin1(GroupNames[g]), flag(groups[g]));

    if (groups[GroupCalcParams]) {
        xml.writeStartElement(QStringLiteral("CalcParams"));
        // The four names are compared literally in parseSection(); a parameter added here needs a
        // branch both where the values are collected and where they are applied.
        writeValue(xml, "h", real(calc->h()));
        writeValue(xml, "ft", real(calc->ft()));
        writeValue(xml, "T90", real(calc->timeFactor90()));
        writeValue(xml, "T50", real(calc->timeFactor50()));
        xml.writeEndElement();
    }
    if (groups[GroupUserChoice]) {
        // The committed copies are stored, so changes that exist only in the working copy do not
        // reach the file until they are committed.
        const ConsProcUserChoice choice = calc->committedUserChoice();
        const InternalCalcData d = calc->committedInternalData();
        xml.writeStartElement(QStringLiteral("UserChoice_Method1"));
        writeBound(xml, "ABLimLow", d.Meth1ABLineP0_X, d.Meth1ABLineP0_Y);
        writeBound(xml, "ABLimHigh", d.Meth1ABLineP1_X, d.Meth1ABLineP1_Y);
        writeValue(xml, "ABLimitValtype", QString::number(choice.ABLimitValtype));
        writeValue(xml, "ABMethod", QString::number(choice.ABMethod));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("UserChoice_Method2"));
        writeBound(xml, "C1LimLow", d.Meth2C1LineP0_X, d.Meth2C1LineP0_Y);
        writeBound(xml, "C1LimHigh", d.Meth2C1LineP1_X, d.Meth2C1LineP1_Y);
        writeBound(xml, "C2LimLow", d.Meth2C2LineP0_X, d.Meth2C2LineP0_Y);
        writeBound(xml, "C2LimHigh", d.Meth2C2LineP1_X, d.Meth2C2LineP1_Y);
        writeValue(xml, "C1LimitValtype", QString::number(choice.C1LimitValtype));
        writeValue(xml, "C2LimitValtype", QString::number(choice.C2LimitValtype));
        writeValue(xml, "C1Method", QString::number(choice.C1Method));
        writeValue(xml, "C2Method", QString::number(choice.C2Method));
        xml.writeEndElement();
    }
    if (groups[GroupCalcResults]) {
        // The results in force are stored, not the ones last computed. An invalid result is
        // written too, with valid="false", so the flag has to be read together with the value.
        const Meth1Results r1 = calc->publishedMeth1Results();
        xml.writeStartElement(QStringLiteral("CalcResults_Method1"));
        for (const Meth1Field &f : Meth1Fields) {
            xml.writeEmptyElement(QString::fromLatin1(f.name));
            xml.writeAttribute(QStringLiteral("value"), real(r1.*f.value));
            xml.writeAttribute(QStringLiteral("valid"), flag(r1.*f.valid));
        }
        xml.writeEndElement();
        const Meth2Results r2 = calc->publishedMeth2Results();
        xml.writeStartElement(QStringLiteral("CalcResults_Method2"));
        for (const Meth2Field &f : Meth2Fields) {
            xml.writeEmptyElement(QString::fromLatin1(f.name));
            xml.writeAttribute(QStringLiteral("value"), real(r2.*f.value));
            xml.writeAttribute(QStringLiteral("valid"), flag(r2.*f.valid));
        }
        xml.writeEndElement();
    }
    if (groups[GroupExperimentData]) {
        xml.writeStartElement(QStringLiteral("ExperimentData"));
        // The shorter of the two series sets the count, so that at(i) stays within both.
        const int n = std::min(calc->timeMin().size(), calc->epsylon().size());
        for (int i = 0; i < n; ++i) {
            xml.writeEmptyElement(QStringLiteral("Record"));
            // Numbered from 1: the point at index 0 gets n="1".
            xml.writeAttribute(QStringLiteral("n"), QString::number(i + 1));
            xml.writeAttribute(QStringLiteral("t_min"), real(calc->timeMin().at(i)));
            xml.writeAttribute(QStringLiteral("eps"), real(calc->epsylon().at(i)));
        }
        xml.writeEndElement();
    }
    if (groups[GroupInternalCalcData]) {
        const InternalCalcData d = calc->committedInternalData();
        xml.writeStartElement(QStringLiteral("InternalCalcData"));
        // The field list gives the name, the type and the matching member pointer. Only the
        // pointer that belongs to the type is used, and the reader walks the same list with the
        // same switch.
        for (const InternalCalcField &f : internalCalcFields()) {
            switch (f.type) {
            case ConsProcField::Type::Real:
                writeValue(xml, f.name, real(d.*f.real));
                break;
            case ConsProcField::Type::Index:
                writeValue(xml, f.name, QString::number(d.*f.index));
                break;
            case ConsProcField::Type::Flag:
                writeValue(xml, f.name, flag(d.*f.flag));
                break;
            }
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // Leaving without commit() makes QSaveFile drop the temporary file, so a half-written document
    // never replaces a good one.
    if (xml.hasError())
        return 0;
    return file.commit() ? 1 : 0;
}

// The same for callers that hold five separate flags. The braces fill ConsProcDataSections by
// position, and as all five are bool, a swapped pair would compile and store the wrong groups.
int writeConsProcData(const QString &fileName, ConsProcCalc *calc, bool calcParams, bool experimentData,
                      bool userChoice, bool calcResults, bool internalCalcData)
{
    return writeConsProcData(fileName, calc, SelectedData,
                             {calcParams, experimentData, userChoice, calcResults, internalCalcData});
}

namespace {

// What a document asks of the record, read whole before any of it is applied.
class Document
{
public:
    // Returns false with the reason in error; the ConsProcCalc is not needed here and so cannot be
    // half changed by a broken file.
    bool parse(QXmlStreamReader &xml, QString *error);

    bool rootFound = false;
    // Taken from the root's attributes, not from the sections met: a section whose group is marked
    // false is parsed but not applied.
    bool present[Groups] = {};
    // The sections in document order, each with its group and what it sets.
    QVector<QPair<Group, std::function<void(ConsProcCalc *, ConsProcUserChoice &)>>> sections;

private:
    bool parseSection(QXmlStreamReader &xml, const QString &name, QString *error);
};

// A missing attribute or text that is not a number gives 0, so a caller that must tell these from
// a real 0 has to test for the attribute itself.
double toReal(const QXmlStreamAttributes &attributes, const char *name)
{
    return attributes.value(QLatin1String(name)).toDouble();
}

// Start elements before the root are skipped. After it, each start element goes to parseSection(),
// which consumes a known section up to its end, so this loop next sees what follows that section.
bool Document::parse(QXmlStreamReader &xml, QString *error)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (!rootFound) {
            if (xml.name() != QLatin1String("ConsProcData"))
                continue;
            rootFound = true;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (int g = 0; g < Groups; ++g)
                present[g] = attributes.value(QLatin1String(GroupNames[g])) == QLatin1String("true");
            continue;
        }
        if (!parseSection(xml, xml.name().toString(), error))
            return false;
    }
    // atEnd() is also true after a syntax error, so the end of the loop alone does not mean a
    // complete document. This test comes before the one for the root, so that a damaged file is
    // reported by its line and not as lacking the root.
    if (xml.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (!rootFound) {
        *error = QStringLiteral("no ConsProcData element");
        return false;
    }
    return true;
}

// Reads one section up to its end element and keeps what it sets. Other
// elements are passed over.
bool Document::parseSection(QXmlStreamReader &xml, const QString &name, QString *error)
{
    // Hands each start element inside the current section to take, nested ones included, and stops
    // at the end element that bears the section's name. If the text breaks off, atEnd() ends the
    // loop and parse() reports the error.
    auto children = [&xml](const std::function<void(const QString &, const QXmlStreamAttributes &)> &take) {
        // Copied into a string because xml.name() changes with every readNext().
        const QString section = xml.name().toString();
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == section)
                break;
            if (xml.isStartElement())
                take(xml.name().toString(), xml.attributes());
        }
    };

    if (name == QLatin1String("CalcParams")) {
        QVector<QPair<QString, double>> values;
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            if (child == "h" || child == "ft" || child == "T90" || child == "T50")
                values.append({child, toReal(a, "value")});
        });
        // The values are captured by copy: the function runs from readConsProcData(), long after
        // this local list is gone. They are applied in file order, so of two elements with the
        // same name the later one wins.
        sections.append({GroupCalcParams, [values](ConsProcCalc *calc, ConsProcUserChoice &) {
                             for (const auto &v : values) {
                                 if (v.first == "h")
                                     calc->setH(v.second);
                                 else if (v.first == "ft")
                                     calc->setFt(v.second);
                                 else if (v.first == "T90")
                                     calc->setTimeFactor90(v.second);
                                 else
                                     calc->setTimeFactor50(v.second);
                             }
                         }});
    } else if (name == QLatin1String("ExperimentData")) {
        QList<ConsProcRecord> points;
        bool complete = true;
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            if (child != QLatin1String("Record"))
                return;
            // A missing time or deformation would read as 0 and pass for a real reading, so it
            // refuses the whole file, even when the caller did not ask for the experiment data. A
            // missing n is accepted and reads as 0.
            if (!a.hasAttribute(QLatin1String("t_min")) || !a.hasAttribute(QLatin1String("eps")))
                complete = false;
            // The order is number, deformation, time, unlike the order of the attributes in the
            // file. The last two are both double, so swapping them would compile unnoticed.
            points.append({a.value(QLatin1String("n")).toInt(), toReal(a, "eps"), toReal(a, "t_min")});
        });
        if (!complete) {
            *error = QStringLiteral("a Record without t_min or eps");
            return false;
        }
        // The stored points go in through setStoredData(), which does not smooth;
        // setExperimentData() would smooth the curve again at each loading.
        sections.append({GroupExperimentData,
                         [points](ConsProcCalc *calc, ConsProcUserChoice &) { calc->setStoredData(points); }});
    } else if (name == QLatin1String("UserChoice_Method1") || name == QLatin1String("UserChoice_Method2")) {
        // The name is one of the two just compared, so its last character is enough to tell them
        // apart.
        const bool method2 = name.endsWith(QLatin1Char('2'));
        QVector<QPair<int ConsProcUserChoice::*, int>> values;
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            for (const ChoiceField &f : ChoiceFields)
                if (f.method2 == method2 && child == QLatin1String(f.name))
                    values.append({f.field, a.value(QLatin1String("value")).toInt()});
        });
        // The choice is passed by reference and shared by both sections, because the setter takes
        // all six values at once. If the first section sets ABMethod to 2 and the second C1Method
        // to 1, the second call passes both. A choice that the file lacks keeps the value
        // committed before the reading.
        sections.append({GroupUserChoice, [values](ConsProcCalc *calc, ConsProcUserChoice &choice) {
                             for (const auto &v : values)
                                 choice.*v.first = v.second;
                             // All six arguments are int: the three limits come first, then the
                             // three methods, each in the order AB, C1, C2.
                             calc->setCommittedUserChoice(choice.ABLimitValtype, choice.C1LimitValtype,
                                                          choice.C2LimitValtype, choice.ABMethod, choice.C1Method,
                                                          choice.C2Method);
                         }});
    } else if (name == QLatin1String("CalcResults_Method1")) {
        Meth1Results results;
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            for (const Meth1Field &f : Meth1Fields) {
                if (child == QLatin1String(f.name)) {
                    results.*f.value = toReal(a, "value");
                    results.*f.valid = a.value(QLatin1String("valid")) == QLatin1String("true");
                }
            }
        });
        // Set here because the file has no element for it; the values come from the published copy
        // and go back there.
        results.published = true;
        sections.append({GroupCalcResults, [results](ConsProcCalc *calc, ConsProcUserChoice &) {
                             calc->setPublishedMeth1Results(results);
                         }});
    } else if (name == QLatin1String("CalcResults_Method2")) {
        Meth2Results results;
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            for (const Meth2Field &f : Meth2Fields) {
                if (child == QLatin1String(f.name)) {
                    results.*f.value = toReal(a, "value");
                    results.*f.valid = a.value(QLatin1String("valid")) == QLatin1String("true");
                }
            }
        });
        results.published = true;
        sections.append({GroupCalcResults, [results](ConsProcCalc *calc, ConsProcUserChoice &) {
                             calc->setPublishedMeth2Results(results);
                         }});
    } else if (name == QLatin1String("InternalCalcData")) {
        InternalCalcData data; // missing children read as 0, -1 and false
        children([&](const QString &child, const QXmlStreamAttributes &a) {
            for (const InternalCalcField &f : internalCalcFields()) {
                if (child != QLatin1String(f.name))
                    continue;
                const QStringRef value = a.value(QLatin1String("value"));
                switch (f.type) {
                case ConsProcField::Type::Real:
                    data.*f.real = value.toDouble();
                    break;
                case ConsProcField::Type::Index:
                    data.*f.index = value.toInt();
                    break;
                case ConsProcField::Type::Flag:
                    data.*f.flag = value == QLatin1String("true");
                    break;
                }
                // Leaves the loop over the fields: once a name has matched, the rest of the list
                // need not be searched for this child.
                break;
            }
        });
        sections.append({GroupInternalCalcData, [data](ConsProcCalc *calc, ConsProcUserChoice &) {
                             calc->setCommittedInternalData(data);
                         }});
    } else {
        // Not a section: its children are read as they come.
    }
    return true;
}

} // namespace

// Returns 1 when the file was read and its groups were accepted, else 0 with the record unchanged.
// In the AllExistData mode 1 does not mean that every group was there, or even one. An unopened
// file and a missing group are shown to the user; a document that cannot be parsed is only logged.
int readConsProcData(const QString &fileName, ConsProcCalc *calc, ConsProcDataMode mode,
                     ConsProcDataSections selection)
{
    bool wanted[Groups];
    wantedGroups(mode, selection, wanted);
    if (fileName.isEmpty() || !calc)
        return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFailure(QString::fromUtf8("Ошибка файла. Не удалось открыть файл!"), true);
        return 0;
    }
    QXmlStreamReader xml(&file);
    Document document;
    QString error;
    if (!document.parse(xml, &error)) {
        qWarning().noquote() << "The consolidation processing file" << fileName << "cannot be read:" << error;
        return 0;
    }
    // AllExistData takes whatever the file has; in the other modes each wanted group must be
    // present. With CalcParams and CalcResults selected and CalcResults="false" in the root, the
    // user gets the message about the results and the parameters are not applied either.
    const bool strict = mode != AllExistData;
    // This check has to finish before any section is applied. It stops at the first missing group
    // in the order of Group, so the user sees one message even if several are missing.
    for (int g = 0; g < Groups; ++g) {
        if (!wanted[g] || document.present[g])
            continue;
        if (strict) {
            reportFailure(QString::fromUtf8(GroupMessages[g]), true);
            return 0;
        }
        wanted[g] = false;
    }
    // Starts from the committed choices, so that those the file does not mention are handed back
    // unchanged.
    ConsProcUserChoice choice = calc->committedUserChoice();
    // Sections take effect in document order, not in the order of Group: in a file written above,
    // the parameters come first, then the choices, the results, the points and the internal data.
    for (const auto &section : document.sections) {
        if (wanted[section.first] && document.present[section.first])
            section.second(calc, choice);
    }
    return 1;
}

// The counterpart of the writer with five flags. SelectedData makes the reading strict: a selected
// group that the file lacks fails the whole call.
int readConsProcData(const QString &fileName, ConsProcCalc *calc, bool calcParams, bool experimentData,
                     bool userChoice, bool calcResults, bool internalCalcData)
{
    return readConsProcData(fileName, calc, SelectedData,
                            {calcParams, experimentData, userChoice, calcResults, internalCalcData});
}
