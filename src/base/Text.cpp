#include "base/Text.h"

namespace bramik {

QByteArray SubstituteAll(const QByteArray& pattern, const QByteArray& replacement, const QByteArray& text)
{
    Q_ASSERT(!pattern.isEmpty());
    if (pattern.isEmpty())
        return text;
    QByteArray result;
    qsizetype from = 0;
    qsizetype hit = text.indexOf(pattern, from);
    if (hit < 0)
        return text;
    result.reserve(text.size());
    while (hit >= 0) {
        result.append(text.constData() + from, hit - from);
        result.append(replacement);
        from = hit + pattern.size();
        hit = text.indexOf(pattern, from);
    }
    result.append(text.constData() + from, text.size() - from);
    return result;
}

QByteArray FillPlaceholders(const QByteArray& text, const QList<TPlaceholderFill>& fills)
{
    // The next occurrence of each placeholder at or after from; -1 when there is none.
    QList<qsizetype> next(fills.size());
    for (qsizetype k = 0; k < fills.size(); ++k) {
        Q_ASSERT(!fills[k].placeholder.isEmpty());
        next[k] = fills[k].placeholder.isEmpty() ? -1 : text.indexOf(fills[k].placeholder);
    }
    QByteArray result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        qsizetype chosen = -1;
        for (qsizetype k = 0; k < fills.size(); ++k)
            if (next[k] >= 0 && (chosen < 0 || next[k] < next[chosen]))
                chosen = k;
        if (chosen < 0)
            break;
        result.append(text.constData() + from, next[chosen] - from);
        result.append(fills[chosen].value);
        from = next[chosen] + fills[chosen].placeholder.size();
        for (qsizetype k = 0; k < fills.size(); ++k)
            if (next[k] >= 0 && next[k] < from)
                next[k] = text.indexOf(fills[k].placeholder, from);
    }
    result.append(text.constData() + from, text.size() - from);
    return result;
}

QByteArray CutText(const QByteArray& text, int maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    auto isContinuation = [&](qsizetype i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    // text[maxBytes] is the first byte dropped. When it continues a character, that character began
    // at most three bytes earlier and is dropped whole.
    qsizetype cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0 && isContinuation(cut); ++back)
        --cut;
    if (isContinuation(cut)) // not UTF-8 at all: keep the plain byte cut
        cut = maxBytes;
    else if (cut < maxBytes) {
        // cut points at the lead byte of the straddling character, unless that "lead" byte is a
        // plain ASCII byte followed by stray continuation bytes; then the bytes are kept as they are.
        const auto lead = static_cast<unsigned char>(text[cut]);
        if (lead < 0xC0)
            cut = maxBytes;
    }
    return text.left(cut);
}

QByteArray BackslashEscaped(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

bool HoldsLineBreak(const QByteArray& text) { return text.contains('\r') || text.contains('\n'); }

QList<QByteArray> SplitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QByteArray JoinLinesCrLf(const QList<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace bramik
