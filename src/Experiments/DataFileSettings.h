#pragma once

// The settings the experiment logger reads, fetched at every use so that a
// change made in the settings dialog takes effect at the next file or row.

#include <QString>

namespace DataFileSettings {

// Folder of the experiment data files ("testDataPath"); empty when not set.
QString testDataPath();
// Numbers in data files are written with a decimal comma ("digitSeparate").
bool digitSeparate();

void setTestDataPath(const QString &path);
void setDigitSeparate(bool on);

} // namespace DataFileSettings
