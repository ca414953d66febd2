/*
 * Derives a key from a typed code with PBKDF2 and compares it with the key held in a hash text.
 * isGranted picks the text, matches splits and checks it, and pbkdf2Sha256 repeats the derivation
 * with the text's own salt and iteration count. makeHash writes the same format, so the two must
 * agree on its four fields and on KeyLength.
 */
#include "AccessCode.h"

#include "SettingsManager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QStringList>

namespace {

constexpr int KeyLength = 32;
constexpr int BlockSize = 64; // of SHA-256
constexpr int MaxIterations = 10000000;

// HMAC-SHA-256 with the key pads prepared once, for the many rounds of PBKDF2.
class Hmac
{
public:
    explicit Hmac(QByteArray key)
    {
        // A key of 65 bytes or more becomes its 32-byte digest, a shorter one stays as it is;
        // either is then zero-padded to a full block.
        if (key.size() > BlockSize)
            key = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
        key = key.leftJustified(BlockSize, '\0');
        m_inner = key;
        m_outer = key;
        for (int i = 0; i < BlockSize; ++i) {
            m_inner[i] = char(m_inner[i] ^ 0x36);
            m_outer[i] = char(m_outer[i] ^ 0x5c);
        }
    }

    QByteArray operator()(const QByteArray &message)
    {
        // One hash object serves both passes, so it is reset before each.
        m_hash.reset();
        m_hash.addData(m_inner);
        m_hash.addData(message);
        const QByteArray inner = m_hash.result();
        m_hash.reset();
        m_hash.addData(m_outer);
        m_hash.addData(inner);
        return m_hash.result();
    }

private:
    QByteArray m_inner;
    QByteArray m_outer;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// Equal length and content, taking the same time wherever they differ.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all bytes, with no early exit.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

namespace AccessCode {

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    Hmac hmac(password);
    QByteArray key;
    for (quint32 block = 1; key.size() < keyLength; ++block) {
        // The block number follows the salt as four bytes, highest first: block 1 is 00 00 00 01.
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        QByteArray u = hmac(salt + index);
        QByteArray t = u;
        // Starts at 1 because u already holds the first round.
        for (int i = 1; i < iterations; ++i) {
            u = hmac(u);
            for (int j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        key += t;
    }
    // Whole 32-byte blocks are appended, so a 40-byte key takes two blocks and drops the last 24
    // bytes.
    return key.left(keyLength);
}

QString makeHash(const QString &code, const QByteArray &salt, int iterations)
{
    const QByteArray key = pbkdf2Sha256(code.toUtf8(), salt, iterations, KeyLength);
    return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

QString builtInHash()
{
    return QStringLiteral("pbkdf2-sha256:50000:c6a9442d4db3909ddbf6686c320f9d3b:"
                          "a16c9c93de639665f3a781709362bb020d62165fc10548d7454f42b95d477dfe");
}

bool matches(const QString &typed, const QString &hashText)
{
    const QStringList parts = hashText.trimmed().split(QLatin1Char(':'));
    bool numberRead = false;
    const int iterations = parts.size() == 4 ? parts[1].toInt(&numberRead) : 0;
    const QByteArray salt = parts.size() == 4 ? QByteArray::fromHex(parts[2].toLatin1()) : QByteArray();
    const QByteArray key = parts.size() == 4 ? QByteArray::fromHex(parts[3].toLatin1()) : QByteArray();
    // Checked before any hashing, so an excessive count costs no time. fromHex skips characters
    // that are not hex digits, and the size check catches a key shortened that way.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256") || !numberRead || iterations < 1
        || iterations > MaxIterations || salt.isEmpty() || key.size() != KeyLength) {
        qWarning() << Q_FUNC_INFO << "the access code hash of the settings cannot be read: no code is accepted";
        return false;
    }
    return sameBytes(pbkdf2Sha256(typed.toUtf8(), salt, iterations, KeyLength), key);
}

bool isGranted(const QString &typed)
{
    const QString stored = SettingsManager::instance().accessCodeHash();
    // A stored text that is malformed but not empty grants nothing; it does not fall back to the
    // built-in one.
    return matches(typed, stored.isEmpty() ? builtInHash() : stored);
}

} // namespace AccessCode
