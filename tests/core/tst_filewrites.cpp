// The writes of the files a test keeps, refused by the system itself (not by
// a test's room): the process may write no file past a size, as on a disk
// that filled, and the write is seen to fail where it happens.

#include "FileWrites.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Files of this process take no more than `bytes` while it lives; a write
// past it fails (EFBIG) as a write on a full disk does (ENOSPC).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    bool isSet() const { return m_ok; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
    bool m_ok = false;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestFileWrites : public QObject
{
    Q_OBJECT

private slots:
    void replaceRefusedByTheSystemKeepsTheOldFile_data();
    void replaceRefusedByTheSystemKeepsTheOldFile();
    void replaceWithinTheLimit();
};

void TestFileWrites::replaceRefusedByTheSystemKeepsTheOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("size");
    // The new content's first bytes fit, the rest does not.
    QTest::newRow("a record past the limit") << 1000 << 5000;
    // Nothing at all fits.
    QTest::newRow("no room") << 0 << 300;
    // Past what a write buffer holds at once.
    QTest::newRow("a long record") << 4096 << 100000;
}

void TestFileWrites::replaceRefusedByTheSystemKeepsTheOldFile()
{
    QFETCH(int, limit);
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.xml"));
    const QByteArray old("<Experiment>the last good record</Experiment>\n");
    QVERIFY(FileWrites::replace(path, old));

    QString reason;
    bool replaced = true;
    {
        FileSizeLimit full(rlim_t(limit) + 0);
        QVERIFY(full.isSet());
        replaced = FileWrites::replace(path, QByteArray(size, 'x'), &reason);
    }
    QVERIFY(!replaced);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(contentOf(path), old);
    // No half-written new file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("record.xml")});
}

void TestFileWrites::replaceWithinTheLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QVERIFY(FileWrites::replace(path, "old"));
    const QByteArray content(3000, 'y');
    {
        FileSizeLimit full(4000);
        QVERIFY(full.isSet());
        QVERIFY(FileWrites::replace(path, content));
    }
    QCOMPARE(contentOf(path), content);
}

QTEST_GUILESS_MAIN(TestFileWrites)
#include "tst_filewrites.moc"
