#pragma once

#include <QObject>

class QTimer;

// A timer for spans of days and weeks. A QTimer takes an int of milliseconds
// (about 24.8 days), so a longer span runs as a chain of pieces of at most a
// day; timeout() comes once the whole span has passed, and a repeating timer
// then begins the whole span again. Checking the elapsed time on some other
// timer instead would end the span late by up to that timer's period.
class LongTimer : public QObject
{
    Q_OBJECT

public:
    // The longest piece handed to the underlying timer.
    static constexpr qint64 PieceMs = 24LL * 3600 * 1000;

    explicit LongTimer(QObject *parent = nullptr);

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    // Whole milliseconds; a negative or non-finite span counts as 0 (a spent span ends at once).
    static qint64 spanMs(double milliseconds);

    // Starts the span afresh (a running span is dropped).
    void start(qint64 spanMs);
    void stop();
    bool isActive() const;
    // The span the timer was last started with.
    qint64 interval() const { return m_spanMs; }
    // What is left of the span, 0 when not active.
    qint64 remainingTime() const;
    // The piece running now (what the underlying timer counts down).
    int pieceInterval() const;

signals:
    void timeout();

private slots:
    // The running piece has passed: the next one, or the end of the span.
    void onPieceTimeout();

private:
    void armPiece();

    QTimer *m_timer;
    qint64 m_spanMs = 0;
    qint64 m_leftAfterPieceMs = 0;
    bool m_singleShot = true;
};
