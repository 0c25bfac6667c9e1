/*
 * Data-driven Qt Test cases for the byte-string helpers used on templates, typed addresses and
 * stored texts. Each _data slot lists rows, and its twin slot fetches one row and makes the
 * comparisons for it. Together the cases pin down how a single pass of replacement behaves, how
 * line ends and 255-byte cuts respect UTF-8, and how bytes shown in a widget map back to stored
 * bytes. No files are touched and no state is shared between rows.
 */
#include "base/ShownText.h"
#include "base/Text.h"
#include "base/WebAddress.h"

#include <QTest>

using namespace bramik;

// Each pair of slots is one helper: X_data builds the table and X checks the helper against it.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void substituteAll_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // Matches are found left to right without overlapping: abcabab holds three ab, giving
        // XcXX.
        QTest::newRow("every occurrence") << QByteArray("ab") << QByteArray("X") << QByteArray("abcabab") << QByteArray("XcXX");
        QTest::newRow("no occurrence") << QByteArray("zz") << QByteArray("X") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("case counts") << QByteArray("AB") << QByteArray("X") << QByteArray("ab AB") << QByteArray("ab X");
        // In a///b, the first // (at index 1) becomes /, and scanning resumes after that match, so
        // the third slash stays: a//b.
        QTest::newRow("three slashes become two") << QByteArray("//") << QByteArray("/") << QByteArray("a///b") << QByteArray("a//b");
        // //// holds two separate matches, and each becomes one slash.
        QTest::newRow("four slashes become two") << QByteArray("//") << QByteArray("/") << QByteArray("////") << QByteArray("//");
        // Scanning resumes after the inserted text, so a replacement that contains the pattern
        // does not loop forever.
        QTest::newRow("inserted text not rescanned") << QByteArray("%U%") << QByteArray("%U%%U%") << QByteArray("x%U%y")
                                                     << QByteArray("x%U%%U%y");
        // aaaa holds two matches, each replaced by a. The resulting aa is a new match but is left
        // alone: there is only one pass.
        QTest::newRow("replacement forms a new match") << QByteArray("aa") << QByteArray("a") << QByteArray("aaaa")
                                                       << QByteArray("aa");
        // An empty replacement removes the match and keeps both spaces that surrounded it.
        QTest::newRow("removal") << QByteArray("Options +Indexes") << QByteArray() << QByteArray("x Options +Indexes y")
                                 << QByteArray("x  y");
        // Empty input gives empty output.
        QTest::newRow("empty text") << QByteArray("a") << QByteArray("b") << QByteArray() << QByteArray();
    }
    void substituteAll()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(SubstituteAll(pattern, replacement, text), expected);
    }

    // A template is filled in one pass: what a value brings in is never filled again, whatever
    // placeholder it holds and wherever that placeholder stands in the list.
    void fillPlaceholders_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // The fills: %%A%% -> "[%%B%%]", %%B%% -> "b", %%AB%% -> "ab", %%Q%% -> "\" checked=\"yes"
        QTest::newRow("each placeholder, every time") << QByteArray("%%B%%-%%B%%") << QByteArray("b-b");
        // The inserted [%%B%%] is not filled, even though %%B%% is in the list.
        QTest::newRow("a value holding a later placeholder") << QByteArray("%%A%%") << QByteArray("[%%B%%]");
        QTest::newRow("a value holding an earlier placeholder") << QByteArray("%%B%% %%A%%")
                                                                << QByteArray("b [%%B%%]");
        QTest::newRow("first listed wins where two begin") << QByteArray("%%AB%%") << QByteArray("ab");
        // Names match case-sensitively, so %%b%% stays as it is.
        QTest::newRow("case counts") << QByteArray("%%b%% %%B%%") << QByteArray("%%b%% b");
        // There is no entry for %%C%%, so it stays, and the %%B%% right after it is still found.
        QTest::newRow("unknown placeholder stays") << QByteArray("%%C%%%%B%%") << QByteArray("%%C%%b");
        QTest::newRow("placeholders back to back") << QByteArray("%%B%%%%B%%%%A%%") << QByteArray("bb[%%B%%]");
        // A value containing quotes is inserted as it is, with no escaping, and the text after it
        // is still filled.
        QTest::newRow("a quote-bearing value stays where it is put")
            << QByteArray("value=\"%%A%%\" %%Q%%") << QByteArray("value=\"[%%B%%]\" \" checked=\"yes");
        QTest::newRow("no placeholder") << QByteArray("plain") << QByteArray("plain");
        QTest::newRow("empty text") << QByteArray() << QByteArray();
    }
    void fillPlaceholders()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // The same four placeholder fills serve every row.
        QCOMPARE(FillPlaceholders(text, { { "%%A%%", "[%%B%%]" },
                                          { "%%B%%", "b" },
                                          { "%%AB%%", "ab" },
                                          { "%%Q%%", "\" checked=\"yes" } }),
                 expected);
    }

    // Only http: and https: addresses become links; an address without a scheme is taken as http:.
    void webAddress_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("address"); // empty: shown as text, never a link
        QTest::newRow("http") << QByteArray("http://example.org/members/") << QByteArray("http://example.org/members/");
        // The scheme and the host come back in lower case.
        QTest::newRow("https, capitals") << QByteArray("HTTPS://Example.org/m/") << QByteArray("https://example.org/m/");
        QTest::newRow("no scheme") << QByteArray("www.example.org/m/") << QByteArray("http://www.example.org/m/");
        // Leading and trailing blanks are trimmed before the scheme is checked.
        QTest::newRow("blanks around") << QByteArray("  http://example.org/ ") << QByteArray("http://example.org/");
        // Any scheme other than http and https gives an empty address, whatever its case and even
        // after blanks.
        QTest::newRow("javascript") << QByteArray("javascript:alert(document.cookie)") << QByteArray();
        QTest::newRow("javascript, capitals") << QByteArray("JavaScript:alert(1)") << QByteArray();
        QTest::newRow("javascript after blanks") << QByteArray(" \tjavascript:alert(1)") << QByteArray();
        QTest::newRow("data") << QByteArray("data:text/html,<script>alert(1)</script>") << QByteArray();
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << QByteArray();
        // A bare path is not taken as a scheme-less web address, because it has no host.
        QTest::newRow("local path") << QByteArray("/etc/passwd") << QByteArray();
        QTest::newRow("ftp") << QByteArray("ftp://example.org/") << QByteArray();
        // An http scheme followed by an empty host is refused.
        QTest::newRow("http without a host") << QByteArray("http:///x") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void webAddress()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, address);
        QCOMPARE(WebAddressOf(text), address);
    }

    // Every line end form becomes CR LF; a break at the very end opens no extra line.
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // The round trip through SplitLines and JoinLinesCrLf gives every line a CR LF, including
        // a last line that had none.
        QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR LF kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        // LF followed by CR is not one pair. Each is a break of its own, so an empty line appears
        // between a and b.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
        // Leading empty lines are kept, one CR LF each.
        QTest::newRow("empty lines kept") << QByteArray("\n\na") << QByteArray("\r\n\r\na\r\n");
        // Empty text has no lines and does not become a lone CR LF.
        QTest::newRow("empty text") << QByteArray() << QByteArray();
    }
    void lineEnds()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(JoinLinesCrLf(SplitLines(text)), expected);
    }

    void cutText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expectedBytes");
        const QByteArray e = "\xC3\xA9";         // é, two bytes
        const QByteArray euro = "\xE2\x82\xAC";  // €, three bytes
        const QByteArray emoji = "\xF0\x9F\x98\x80"; // four bytes
        // expectedBytes is how many bytes are kept. The limit is 255 bytes, and a multi-byte
        // character is never split.
        QTest::newRow("short text unchanged") << QByteArray("abc") << 3;
        QTest::newRow("exactly 255") << QByteArray(255, 'x') << 255;
        QTest::newRow("300 ascii") << QByteArray(300, 'x') << 255;
        // 254 x plus a 2-byte character would end at byte 256, so the character is dropped and 254
        // bytes remain.
        QTest::newRow("2-byte char straddles") << QByteArray(254, 'x') + e + "tail" << 254;
        // 253 + 2 = 255 fits exactly, and the tail is cut.
        QTest::newRow("2-byte char ends at 255") << QByteArray(253, 'x') + e + "tail" << 255;
        // 253 + 3 = 256 is over the limit, so the 3-byte character is dropped.
        QTest::newRow("3-byte char straddles by one") << QByteArray(253, 'x') + euro + "t" << 253;
        QTest::newRow("3-byte char straddles by two") << QByteArray(254, 'x') + euro + "t" << 254;
        // 252 + 4 = 256 is over the limit, so 252 bytes remain.
        QTest::newRow("4-byte char straddles") << QByteArray(252, 'x') + emoji + "t" << 252;
        // 251 + 4 = 255 fits exactly.
        QTest::newRow("4-byte char ends at 255") << QByteArray(251, 'x') + emoji + "t" << 255;
        // 255 bytes already fill the limit, so the character starting after them is dropped whole.
        QTest::newRow("lead byte at 255 dropped whole") << QByteArray(255, 'x') + e << 255;
        // With no lead byte to step back to, a run of continuation bytes is cut at 255 like plain
        // bytes.
        QTest::newRow("not UTF-8: continuation run") << QByteArray(300, '\x80') << 255;
    }
    void cutText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expectedBytes);
        const QByteArray cut = CutText(text);
        QCOMPARE(cut.size(), expectedBytes);
        // The result is always a prefix of the input.
        QVERIFY(text.startsWith(cut));
    }

    // Bytes shown in a widget and stored back: UTF-8 as such, anything else as Windows-1252; a
    // field left as shown gives back its bytes, typed text is stored as UTF-8.
    void shownAndStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");         // the field's text afterwards
        QTest::addColumn<QByteArray>("stored");

        const QString mueller = QStringLiteral("M\u00FCller");
        // UTF-8 bytes are shown decoded and stored back unchanged.
        QTest::newRow("UTF-8 kept") << QByteArray("M\xC3\xBCller") << mueller << mueller << QByteArray("M\xC3\xBCller");
        // Bytes that are not valid UTF-8 are shown through a single-byte mapping. A field that was
        // not edited gives back the original bytes, not a UTF-8 re-encoding.
        QTest::newRow("Windows-1252 shown, kept when not edited") << QByteArray("M\xFCller") << mueller << mueller
                                                                  << QByteArray("M\xFCller");
        // Once the text differs from what was shown, the whole field is stored as UTF-8.
        QTest::newRow("Windows-1252 edited becomes UTF-8") << QByteArray("M\xFCller") << mueller << mueller + u's'
                                                           << QByteArray("M\xC3\xBCllers");
        // Each of these bytes maps to one character and back, so the unedited text returns the
        // same four bytes.
        QTest::newRow("the 0x80 to 0x9F range") << QByteArray("\x80\x8A\x9F\x81") << QStringLiteral("\u20AC\u0160\u0178\u0081")
                                                << QStringLiteral("\u20AC\u0160\u0178\u0081") << QByteArray("\x80\x8A\x9F\x81");
        // A truncated multi-byte sequence makes the whole value invalid UTF-8, so it is shown byte
        // by byte and, left unedited, stored as it was.
        QTest::newRow("a cut UTF-8 character is not UTF-8") << QByteArray("ab\xC3") << QStringLiteral("ab\u00C3")
                                                             << QStringLiteral("ab\u00C3") << QByteArray("ab\xC3");
        // An empty original shows as empty text, and whatever is typed into it is stored as UTF-8.
        QTest::newRow("typed into an empty field") << QByteArray() << QString() << QStringLiteral("\u00E4")
                                                   << QByteArray("\xC3\xA4");
    }
    void shownAndStored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        QCOMPARE(Shown(bytes), shown);
        QCOMPARE(StoredField(typed, bytes), stored);
        // The same in a multi-line box, whose line breaks are LF on screen.
        const QByteArray memoBytes = bytes + "\r\nline";
        // CR LF in the stored bytes is shown as LF.
        QCOMPARE(MemoShown(memoBytes), shown + QStringLiteral("\nline"));
        // An LF typed in the box is stored as CR LF. The added ASCII line does not change how the
        // first line is decided.
        QCOMPARE(MemoStoredField(typed + QStringLiteral("\nline"), memoBytes), stored + "\r\nline");
    }
};

// Runs the test slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
