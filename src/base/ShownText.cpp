#include "base/ShownText.h"

#include <QUtf8StringView>

namespace bramik {

namespace {
// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined map to the control characters
// of the same value, as Windows itself decodes them. Every other byte is its Latin-1 character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(const QByteArray& text)
{
    QString shown(text.size(), Qt::Uninitialized);
    QChar* out = shown.data();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(kWindows1252High[byte - 0x80]) : QChar(byte);
    }
    return shown;
}
}

QString Shown(const QByteArray& text)
{
    if (QUtf8StringView(text).isValidUtf8())
        return QString::fromUtf8(text);
    return fromWindows1252(text);
}

QByteArray StoredField(const QString& text, const QByteArray& original)
{
    return text == Shown(original) ? original : Stored(text);
}

QString MemoShown(const QByteArray& text) { return Shown(text).replace(QLatin1String("\r\n"), QLatin1String("\n")); }

QByteArray MemoStored(const QString& text) { return SubstituteAll("\n", "\r\n", Stored(text)); }

QByteArray MemoStoredField(const QString& text, const QByteArray& original)
{
    return text == MemoShown(original) ? original : MemoStored(text);
}

} // namespace bramik
