#pragma once

#include <QStringList>

class Logger;

// Every message of the logger's log, its cells joined by a blank.
QStringList logMessages(const Logger &logger);
