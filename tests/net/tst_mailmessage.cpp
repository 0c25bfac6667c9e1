/*
 * Checks how mail messages are built: the exact wire text of a plain ASCII message, the Date
 * format, how display names and subjects are quoted or encoded, how a long encoded subject folds,
 * quoted-printable bodies and the form of new Message-IDs. Where the encoding leaves room for
 * choice, the tests decode the output with the local helpers, the way a mail reader would, and
 * compare the result with the input instead of exact bytes. header() pulls a value from the
 * composed head, decodeHeader() undoes encoded words, and decodeQuotedPrintable() undoes the body
 * encoding. kWhen fixes the time so the Date header never changes between runs.
 */
#include "net/MailMessage.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace bramik;

namespace {

// Undoes RFC 2047 "B" encoded words and folding, the way a mail reader shows the header.
QByteArray decodeHeader(QByteArray value)
{
    // Removes the fold between two adjacent encoded words so their decoded bytes join with no
    // space; RFC 2047 readers ignore whitespace between encoded words.
    value.replace("?=\r\n =?", "?==?");
    // Only UTF-8 "B" words are matched; any other text, including something that merely resembles
    // a word of another form, is copied through unchanged.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray out;
    qsizetype at = 0;
    // Latin-1 maps each byte to one character, so the match offsets can index value directly.
    const QString text = QString::fromLatin1(value);
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Copies the plain text between the previous word and this one unchanged.
        out += value.mid(at, m.capturedStart() - at);
        out += QByteArray::fromBase64(m.captured(1).toLatin1());
        at = m.capturedEnd();
    }
    // Appends whatever follows the last encoded word, or the whole value when there was none.
    return out + value.mid(at);
}

// An "=" followed by CRLF is a soft line break and is dropped. Otherwise the next two hex digits
// give one byte, so "=C3=A4" becomes the bytes C3 A4. All other bytes, hard line breaks included,
// are copied as they are.
QByteArray decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.mid(i + 1, 2) == "\r\n") {
            i += 2;
        } else {
            out += static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// Returns the raw value of a header, folds included, so a caller can run it through decodeHeader.
// It searches only the head, so a body line that looks like a header is never found.
QByteArray header(const QByteArray& message, const QByteArray& name)
{
    // The +2 keeps the CRLF that ends the last header line, so the search for the end of the value
    // also finds it on that line.
    const QByteArray head = message.left(message.indexOf("\r\n\r\n") + 2);
    const qsizetype start = head.indexOf("\r\n" + name + ": ");
    // The value starts just after "Name: ". That is at offset 0 when the header is the first line,
    // and otherwise two bytes after the CRLF found before it.
    const qsizetype from = (head.startsWith(name + ": ") ? 0 : start + 2) + name.size() + 2;
    qsizetype end = head.indexOf("\r\n", from);
    // A line that starts with a space continues the value, so the end moves on to the next CRLF.
    while (end >= 0 && end + 2 < head.size() && head[end + 2] == ' ')
        end = head.indexOf("\r\n", end + 2);
    return head.mid(from, end - from);
}

// A fixed offset of 3600 seconds, which appears as "+0100" in the expected Date header.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone(3600));

} // namespace

class TestMailMessage : public QObject {
    Q_OBJECT
private slots:
    void asciiMessageIsExact()
    {
        // The lone "." line and the CRLFs in the body come out unchanged, with one CRLF added
        // after "Bye". An all-ASCII body with short lines is sent as 7bit.
        const TMailMessage m{"Bramik User", "me@example.com", "bob@example.org", "Your Account Information",
                             "Hi,\r\nUsername: bob\r\n.\r\nBye"};
        QCOMPARE(ComposeMessage(m, kWhen, "<id.1@example.com>"),
                 QByteArray("Date: Tue, 05 Mar 2024 07:08:09 +0100\r\n"
                            "From: Bramik User <me@example.com>\r\n"
                            "To: bob@example.org\r\n"
                            "Subject: Your Account Information\r\n"
                            "Message-ID: <id.1@example.com>\r\n"
                            "X-Mailer: Bramik 1.0c\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=UTF-8\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n"
                            "\r\n"
                            "Hi,\r\nUsername: bob\r\n.\r\nBye\r\n"));
    }

    void dateFormat_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QByteArray>("expected");
        // -(3*3600+1800) is -12600 seconds, so the offset prints as "-0330". The weekday comes
        // from the local date, not from UTC.
        QTest::newRow("west of UTC, half hour") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 0), QTimeZone(-(3 * 3600 + 1800)))
                                              << QByteArray("Sun, 31 Dec 2023 23:59:00 -0330");
        QTest::newRow("UTC") << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0), QTimeZone::utc())
                             << QByteArray("Sat, 01 Jan 2000 00:00:00 +0000");
    }
    void dateFormat()
    {
        QFETCH(QDateTime, when);
        QFETCH(QByteArray, expected);
        QCOMPARE(FormatMailDate(when), expected);
    }

    // Display names and subjects: plain when they can be, quoted or encoded when they must be;
    // the reader gets the same text back, and no line break opens a header of its own.
    void headerTexts_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QByteArray>("fromHeader");
        QTest::addColumn<QByteArray>("shownSubject");
        QTest::newRow("plain") << QByteArray("Club Office") << QByteArray("Hello %USERNAME%")
                               << QByteArray("Club Office <me@example.com>") << QByteArray("Hello %USERNAME%");
        // The comma and the quotes force a quoted string, and the inner quotes are escaped with
        // backslashes.
        QTest::newRow("specials are quoted") << QByteArray("Smith, \"J\"") << QByteArray("a")
                                             << QByteArray("\"Smith, \\\"J\\\"\" <me@example.com>") << QByteArray("a");
        // The non-ASCII name appears in From as a single B encoded word. The subject is compared
        // only after decoding.
        QTest::newRow("non-ASCII") << QByteArray("Zoë Ångström") << QByteArray("Grüße für dich")
                                   << QByteArray("=?UTF-8?B?Wm/DqyDDhW5nc3Ryw7Zt?= <me@example.com>")
                                   << QByteArray("Grüße für dich");
        // An empty name leaves the bare address. The CR and LF in the subject each become a space,
        // so the text after them stays inside Subject and no Bcc header appears.
        QTest::newRow("line break in subject") << QByteArray() << QByteArray("Hi\r\nBcc: x@example.com")
                                               << QByteArray("me@example.com") << QByteArray("Hi Bcc: x@example.com");
        // Text that already has the form of an encoded word must come back literally after
        // decoding, so it cannot be sent as it is; sent raw, it would decode to "x".
        QTest::newRow("text that looks encoded") << QByteArray("A") << QByteArray("=?UTF-8?B?eA==?=")
                                                 << QByteArray("A <me@example.com>") << QByteArray("=?UTF-8?B?eA==?=");
    }
    void headerTexts()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, subject);
        QFETCH(QByteArray, fromHeader);
        QFETCH(QByteArray, shownSubject);
        const QByteArray wire = ComposeMessage({name, "me@example.com", "b@example.org", subject, "x"}, kWhen, "<i@x>");
        QCOMPARE(header(wire, "From"), fromHeader);
        QCOMPARE(decodeHeader(header(wire, "Subject")), shownSubject);
        const QByteArray head = wire.left(wire.indexOf("\r\n\r\n"));
        QVERIFY(!head.contains("\r\nBcc:"));
        for (const QByteArray& line : head.split('\n'))
            QVERIFY2(line.size() <= 78 + 9 + 1, line.constData());
    }

    // A long subject of many-byte characters folds into words that never split a character.
    void longNonAsciiSubjectFolds()
    {
        QByteArray subject;
        // Each "€ä" is 3 + 2 UTF-8 bytes, so 40 of them make 200 bytes, far more than one encoded
        // word can hold.
        for (int i = 0; i < 40; ++i)
            subject += "€ä";
        const QByteArray encoded = EncodeHeaderText(subject);
        QVERIFY(encoded.contains("\r\n "));
        for (const QByteArray& line : encoded.split('\n')) {
            const QByteArray word = line.trimmed();
            // 75 characters is the RFC 2047 limit for a single encoded word.
            QVERIFY2(word.size() <= 75, word.constData());
            // Strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix, leaving
            // the base64 text.
            const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
            // A word that ended partway through a character would fail the round trip through
            // QString, because the broken sequence becomes a replacement character.
            QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes); // whole characters only
        }
        QCOMPARE(decodeHeader(encoded), subject);
    }

    // Non-ASCII or overlong bodies travel as quoted-printable: lines within 76, same text back.
    void quotedPrintableBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The spaces before the line ends and the "=" in "p=ss" both have to be escaped; the
        // checks for trailing spaces and the decode comparison catch either one left unescaped.
        QTest::newRow("umlauts and trailing space") << QByteArray("Grüße, Zoë \r\nPassword: p=ss \r\n");
        // One 2000-byte line can only stay within the limit through soft line breaks.
        QTest::newRow("long line") << QByteArray(2000, 'x') + "é";
        // The decoded text is compared with NormaliseLineEnds(body), not with the raw body, so
        // bare line feeds are converted before the body is encoded.
        QTest::newRow("bare line feeds") << QByteArray("Zeile 1\nZeile 2 – ende");
    }
    void quotedPrintableBody()
    {
        QFETCH(QByteArray, body);
        const QByteArray wire = ComposeMessage({"A", "me@example.com", "b@example.org", "s", body}, kWhen, "<i@x>");
        QCOMPARE(header(wire, "Content-Transfer-Encoding"), QByteArray("quoted-printable"));
        const QByteArray encoded = wire.mid(wire.indexOf("\r\n\r\n") + 4);
        for (const QByteArray& line : encoded.split('\n')) {
            QVERIFY2(line.size() <= 77, line.constData()); // 76 and the CR
            // Removes the CR first, so a space just before CRLF counts as trailing.
            QVERIFY(!line.chopped(line.endsWith('\r') ? 1 : 0).endsWith(' '));
        }
        QCOMPARE(decodeQuotedPrintable(encoded), NormaliseLineEnds(body));
    }

    void messageIdIsUniqueAndNamesTheSenderDomain()
    {
        const QByteArray a = NewMessageId("me@mail.example.com");
        const QByteArray b = NewMessageId("me@mail.example.com");
        QVERIFY(a != b);
        // Angle brackets around 32 lowercase hex digits, a dot and a run of digits, then "@" and
        // the domain taken from the sender address.
        QVERIFY(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}\\.[0-9]+@mail\\.example\\.com>$"))
                    .match(QString::fromLatin1(a)).hasMatch());
        // An address with no usable domain falls back to the domain "bramik.invalid".
        QVERIFY(NewMessageId("odd>address").endsWith("@bramik.invalid>"));
    }
};

QTEST_GUILESS_MAIN(TestMailMessage)
#include "tst_mailmessage.moc"
