/*
 * Scrambles a password by swapping its first and last bytes, substituting its letters and digits
 * through a fixed table and then reversing it. Unscrambling runs the inverse steps in the opposite
 * order.
 */
#include "accounts/FtpPasswordScramble.h"

#include <algorithm>
#include <array>

namespace bramik {

namespace {
// Each letter or digit of kPlain maps to the character at the same place in kPartner.
constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kPartner[] = "0L7mTVbu3J5OFPiM1ZQfjYnoXtcspKkaqIERCgwvGrADyzUN8BH2dxle6h49WS";

struct Tables {
    std::array<unsigned char, 256> forward {};
    std::array<unsigned char, 256> backward {};
    // Every byte starts as itself, so bytes outside kPlain and kPartner pass through unchanged.
    // The backward table maps each partner character back to its plain one.
    Tables()
    {
        for (int c = 0; c < 256; ++c)
            forward[c] = backward[c] = static_cast<unsigned char>(c);
        for (int i = 0; kPlain[i]; ++i) {
            forward[static_cast<unsigned char>(kPlain[i])] = static_cast<unsigned char>(kPartner[i]);
            backward[static_cast<unsigned char>(kPartner[i])] = static_cast<unsigned char>(kPlain[i]);
        }
    }
};
const Tables& tables()
{
    static const Tables t;
    return t;
}

void swapEnds(QByteArray& text)
{
    // Texts of zero or one byte are left as they are.
    if (text.size() > 1)
        std::swap(text[0], text[text.size() - 1]);
}

void mapThrough(QByteArray& text, const std::array<unsigned char, 256>& table)
{
    for (char& c : text)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}
}

QByteArray ScrambleFtpPassword(const QByteArray& plain)
{
    QByteArray text = plain;
    swapEnds(text);
    mapThrough(text, tables().forward);
    std::reverse(text.begin(), text.end());
    return text;
}

QByteArray UnscrambleFtpPassword(const QByteArray& scrambled)
{
    QByteArray text = scrambled;
    // Reversal comes first because scrambling reverses last.
    std::reverse(text.begin(), text.end());
    mapThrough(text, tables().backward);
    swapEnds(text);
    return text;
}

} // namespace bramik
