#pragma once

#include <QString>
#include <QTemporaryDir>

class QApplication;

namespace TestSupport {

// The start of a screenshot program: the compiled resources and their style
// sheet on the application, the output folder (the program's first argument,
// else "shots") made, and an application folder of its own for the duration
// of the program.
class ShotProgram
{
public:
    ShotProgram(QApplication &app, int argc, char *argv[]);

    // Where the pictures go.
    QString out() const { return m_out; }
    // A path inside the program's application folder.
    QString appFilePath(const QString &name) const { return m_appDir.filePath(name); }

private:
    QString m_out;
    QTemporaryDir m_appDir;
};

} // namespace TestSupport
