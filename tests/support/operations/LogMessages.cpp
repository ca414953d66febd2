/*
 * Flattens the log's table model into one string per row, in row order; an empty cell still leaves
 * its separating blank.
 */
#include "LogMessages.h"

#include "LogModel.h"
#include "Logger.h"

QStringList logMessages(const Logger &logger)
{
    QStringList texts;
    const LogModel *model = logger.logModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        texts << cells.join(' ');
    }
    return texts;
}
