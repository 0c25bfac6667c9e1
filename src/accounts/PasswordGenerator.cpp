/*
 * Builds a password by walking the pattern. Each class character draws one real from the random
 * source and picks a member of its class through ClassPosition; every other character is copied
 * unchanged.
 */
#include "accounts/PasswordGenerator.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cmath>

namespace bramik {

namespace {
struct CharClass {
    char patternChar;
    const char* members;
    const char* fallback; // appended when a draw fails
};

constexpr CharClass kClasses[] = {
    { 'a', "abcdefghijklmnopqrstuvwxyz", "g" },
    { 'A', "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "X" },
    { 'b', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "p" },
    { '#', "0123456789", "0" },
    { '$', "~!@#$%^&*()_+-=", "" },
};

const CharClass* classOf(char c)
{
    for (const CharClass& cls : kClasses)
        if (cls.patternChar == c)
            return &cls;
    return nullptr;
}
}

std::optional<double> SystemRandomReal()
{
    return QRandomGenerator::system()->generateDouble();
}

int ClassPosition(double r, int n)
{
    // The real becomes the HMAC key as general-format text with fifteen significant digits, so
    // equal reals always give the same position.
    const QByteArray key = QByteArray::number(r, 'g', 15);
    const QByteArray digest = QMessageAuthenticationCode::hash("vellum", key, QCryptographicHash::Sha1);
    return static_cast<unsigned char>(digest.at(0)) % n;
}

QByteArray GeneratePassword(const QByteArray& pattern, const TRandomSource& random)
{
    QByteArray result;
    result.reserve(pattern.size());
    for (const char c : pattern) {
        const CharClass* cls = classOf(c);
        if (!cls) {
            result.append(c);
            continue;
        }
        const std::optional<double> r = random();
        // The negated range test also rejects NaN. When a '$' draw fails nothing is appended, so
        // the result is shorter than the pattern.
        if (!r || !(*r >= 0.0 && *r < 1.0)) {
            result.append(cls->fallback);
            continue;
        }
        // n is 26, 52, 10 or 15, depending on the class.
        const int n = static_cast<int>(qstrlen(cls->members));
        result.append(cls->members[ClassPosition(*r, n)]);
    }
    return result;
}

} // namespace bramik
