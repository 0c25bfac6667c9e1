/*
 * Builds the wire text of one plain-text mail. Header texts stay as written when they are short
 * printable ASCII and otherwise become folded base64 encoded words. The body's line ends are made
 * CR LF, and it is sent as 7bit or as quoted-printable depending on its bytes and line lengths.
 * ComposeMessage joins the header block, a blank line and the body; every other function here is
 * one of its pieces.
 */
#include "net/MailMessage.h"

#include "base/Text.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace bramik {

namespace {

// 45 bytes encode to 60 base64 characters; with the 12 characters of "=?UTF-8?B?" and "?=", a word
// is 72 characters.
constexpr int kEncodedWordBytes = 45; // 60 base64 characters: the word stays within 75
// Longer ASCII texts go as encoded words so that they fold over several lines.
constexpr int kLongestPlainHeader = 900;
constexpr int kLongestBodyLine = 998;
constexpr int kQuotedPrintableLine = 76;

bool isPrintableAscii(const QByteArray& text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            return false;
    }
    return true;
}

QByteArray withoutLineBreaks(QByteArray text)
{
    // CR LF is replaced first, so a Windows line break becomes one space, not two.
    text.replace("\r\n", " ");
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

// For example, 100 ASCII bytes give words of 45, 45 and 10 bytes, each word after the first
// starting a continuation line.
QByteArray encodedWords(const QByteArray& text)
{
    QByteArray out;
    qsizetype start = 0;
    while (start < text.size()) {
        // Whole characters only (CutText sees the byte after the limit to tell).
        const QByteArray piece = CutText(text.mid(start, kEncodedWordBytes + 1), kEncodedWordBytes);
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + piece.toBase64() + "?=";
        // Advances by the piece actually taken, which may be shorter than 45 bytes.
        start += piece.size();
    }
    return out;
}

// Any character outside letters, digits, space and the listed atom characters, such as a period or
// comma, makes the name go in quotes.
bool needsQuoting(const QByteArray& name)
{
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || QByteArray("!#$%&'*+-/=?^_`{|}~").contains(c)))
            return true;
    }
    return false;
}

bool isPlainHostName(const QByteArray& host)
{
    if (host.isEmpty() || host.startsWith('.') || host.endsWith('.'))
        return false;
    for (const char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return false;
    }
    return true;
}

// Lines are split at LF, so each piece still carries its CR when its length is checked.
bool bodyIs7bit(const QByteArray& crlfText)
{
    for (const char c : crlfText) {
        if (static_cast<unsigned char>(c) > 127 || c == '\0')
            return false;
    }
    for (const QByteArray& line : crlfText.split('\n')) {
        if (line.size() > kLongestBodyLine)
            return false;
    }
    return true;
}

} // namespace

QByteArray EncodeHeaderText(const QByteArray& text)
{
    const QByteArray flat = withoutLineBreaks(text);
    // Plain text containing "=?" is encoded, so a reader cannot take it for an encoded word.
    if (isPrintableAscii(flat) && !flat.contains("=?") && flat.size() <= kLongestPlainHeader)
        return flat;
    return encodedWords(flat);
}

QByteArray FormatMailbox(const QByteArray& name, const QByteArray& address)
{
    // A name made only of spaces or line breaks gives the bare address.
    const QByteArray flat = withoutLineBreaks(name).trimmed();
    if (flat.isEmpty())
        return address;
    QByteArray phrase;
    if (!isPrintableAscii(flat) || flat.contains("=?") || flat.size() > kLongestPlainHeader) {
        phrase = encodedWords(flat);
    } else if (needsQuoting(flat)) {
        QByteArray escaped = flat;
        escaped.replace('\\', "\\\\");
        escaped.replace('"', "\\\"");
        phrase = '"' + escaped + '"';
    } else {
        phrase = flat;
    }
    return phrase + " <" + address + '>';
}

QByteArray FormatMailDate(const QDateTime& when)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    // offsetFromUtc() is in seconds, so +3600 gives +0100 and -16200 gives -0430.
    const int offsetMinutes = when.offsetFromUtc() / 60;
    const int absMinutes = std::abs(offsetMinutes);
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the -1. The names are English
    // whatever the locale.
    return QByteArray(days[d.dayOfWeek() - 1]) + ", "
           + QByteArray::number(d.day()).rightJustified(2, '0') + ' ' + months[d.month() - 1] + ' '
           + QByteArray::number(d.year()) + ' ' + t.toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' '
           + (offsetMinutes < 0 ? '-' : '+') + QByteArray::number(absMinutes / 60).rightJustified(2, '0')
           + QByteArray::number(absMinutes % 60).rightJustified(2, '0');
}

QByteArray NewMessageId(const QByteArray& fromAddress)
{
    // 16 bytes from the system generator become 32 hex characters.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray unique = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    // Without '@', lastIndexOf gives -1 and mid(0) is the whole address, which the contains('@')
    // check below rejects.
    const QByteArray host = fromAddress.mid(fromAddress.lastIndexOf('@') + 1);
    return '<' + unique + '.' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '@'
           + (fromAddress.contains('@') && isPlainHostName(host) ? host : QByteArray("bramik.invalid")) + '>';
}

// CR LF, a lone CR and a lone LF each become one CR LF, so "a\rb\nc" gives "a\r\nb\r\nc\r\n".
QByteArray NormaliseLineEnds(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // An empty text becomes a single CR LF.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

QByteArray EncodeQuotedPrintable(const QByteArray& crlfText)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(crlfText.size() * 3 / 2);
    // Text ending in CR LF leaves an empty last piece, which the last-and-empty check drops.
    const QList<QByteArray> lines = crlfText.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        const bool last = n + 1 == lines.size();
        if (line.endsWith('\r'))
            line.chop(1);
        if (last && line.isEmpty())
            break;
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto u = static_cast<unsigned char>(line[i]);
            const bool lineEnd = i + 1 == line.size();
            QByteArray piece;
            // Space and tab stay literal except as a line's last character, where they become =20
            // or =09 so the trailing blank survives.
            if ((u >= 33 && u <= 126 && u != '=') || ((u == ' ' || u == '\t') && !lineEnd))
                piece = QByteArray(1, static_cast<char>(u));
            else
                piece = QByteArray("=") + hex[u >> 4] + hex[u & 15];
            // A soft break keeps every line within 76 characters, its "=" included.
            const int room = lineEnd ? kQuotedPrintableLine : kQuotedPrintableLine - 1;
            // A piece is never split. When it does not fit, a soft break "=" CR LF comes first,
            // and the line's last piece may reach column 76 since no "=" follows it.
            if (column + piece.size() > room) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += static_cast<int>(piece.size());
        }
        // Line ends go only between lines, so a text with no final line end gets none.
        if (!last)
            out += "\r\n";
    }
    return out;
}

// An empty address passes; sendComposed checks the recipient for emptiness itself.
bool IsSendableAddress(const QByteArray& address)
{
    for (const char c : address) {
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>')
            return false;
    }
    return true;
}

QByteArray ComposeMessage(const TMailMessage& message, const QDateTime& date, const QByteArray& messageId)
{
    const QByteArray body = NormaliseLineEnds(message.body);
    // Checked after normalising, so line lengths are measured on the CR LF form.
    const bool plain = bodyIs7bit(body);
    QByteArray out;
    out.reserve(body.size() * (plain ? 1 : 2) + 512);
    out += "Date: " + FormatMailDate(date) + "\r\n";
    out += "From: " + FormatMailbox(message.fromName, message.fromAddress) + "\r\n";
    // The recipient goes in as given, without a name or encoding.
    out += "To: " + message.to + "\r\n";
    out += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
    out += "Message-ID: " + messageId + "\r\n";
    out += QByteArray("X-Mailer: ") + kMailerText + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += QByteArray("Content-Transfer-Encoding: ") + (plain ? "7bit" : "quoted-printable") + "\r\n";
    out += "\r\n";
    out += plain ? body : EncodeQuotedPrintable(body);
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

} // namespace bramik
