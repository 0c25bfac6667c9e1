/*
 * Decides whether a key may open the server, makes random keys from the system generator, and
 * compares keys in a time set only by their lengths.
 */
#include "remote/RemoteKey.h"

#include <QRandomGenerator>

namespace bramik {

QString RemoteKeyProblem(const QByteArray& key)
{
    if (key.isEmpty())
        return QStringLiteral("The remote management server was not started: its key is empty, so anyone could "
                              "manage the accounts. Enter a key or generate one in the options.");
    if (key == kShippedRemoteKey)
        return QStringLiteral("The remote management server was not started: its key is still the shipped "
                              "default \"7C2B\", which anyone can look up. Enter a key of your own or generate "
                              "one in the options.");
    return {};
}

QByteArray GenerateRemoteKey(int length)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Minus one for the terminating NUL, which leaves 62 letters and digits; bounded(62) gives 0
    // to 61.
    constexpr quint32 kSize = sizeof(kAlphabet) - 1;
    QByteArray key(length, Qt::Uninitialized);
    for (char& c : key)
        c = kAlphabet[QRandomGenerator::system()->bounded(kSize)];
    return key;
}

bool KeysEqual(const QByteArray& given, const QByteArray& expected)
{
    // Every byte of the given text is looked at, whatever it holds; the lengths go into the result
    // as one more difference.
    unsigned difference = static_cast<unsigned>(given.size() ^ expected.size());
    const qsizetype n = expected.size();
    for (qsizetype i = 0; i < given.size(); ++i) {
        // The expected key is cycled so that every given byte meets a byte; an empty expected key
        // is met with zero.
        const unsigned char e = n > 0 ? static_cast<unsigned char>(expected[i % n]) : 0;
        difference |= static_cast<unsigned char>(given[i]) ^ e;
    }
    // With "abab" given against "ab", the cycled bytes all match, and only the length difference
    // makes the result false.
    return difference == 0 && given.size() == expected.size();
}

} // namespace bramik
