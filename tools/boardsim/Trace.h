#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace BoardSim {

// The simulator's own log on standard error: level 1 (-v) tells requests,
// commands and faults, level 2 (-vv) adds the raw bytes.
class Trace
{
public:
    explicit Trace(int verbosity) : m_verbosity(verbosity) { m_clock.start(); }

    bool enabled(int level) const { return m_verbosity >= level; }
    double seconds() const { return m_clock.nsecsElapsed() / 1e9; }

    void line(int level, const QString &text) const
    {
        if (!enabled(level))
            return;
        std::fprintf(stderr, "[%10.3f] %s\n", seconds(), text.toUtf8().constData());
        std::fflush(stderr);
    }

    static QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

private:
    int m_verbosity;
    QElapsedTimer m_clock;
};

} // namespace BoardSim
