// Page generation and the request helpers: exact fragments, escaping, template reading, and the
// conversions whose failures reach the client.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "remote/RemoteKey.h"
#include "remote/RemotePages.h"
#include "remote/RemoteRequest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bramik;

// Qt Test fixture: each private slot runs as a test, and each slot ending in _data supplies the
// rows that the slot of the same name without it reads back with QFETCH.
class TstRemotePages : public QObject {
    Q_OBJECT
private slots:
    void projectViewFragment();
    void projectViewLink_data();
    void projectViewLink();
    void recentProjectsSlots();
    void editFormShowsValuesAsTyped();
    void ftpResultAddress_data();
    void ftpResultAddress();
    void loadTextFile_data();
    void loadTextFile();
    void integers_data();
    void integers();
    void booleans_data();
    void booleans();
    void redaction_data();
    void redaction();
    void keyComparison_data();
    void keyComparison();
    void parameters();
};

void TstRemotePages::projectViewFragment()
{
    // Amy's fields check escaping: "Amy & Co" must come out as "Amy &amp; Co" and "p<1>" as
    // "p&lt;1&gt;". Bo keeps default fields, so the expected row shows "n/a" for the name, empty
    // password and notes cells, a bare "mailto:" and OFF.
    TUserList users;
    TUser a;
    a.setUserName("amy");
    a.setPassword("p<1>");
    a.setRealName("Amy & Co");
    a.setEmail("amy@example.org");
    a.setNotes("n");
    a.enabled = true;
    TUser b;
    b.setUserName("bo");
    users.Append(a);
    users.Append(b);
    TSiteSettings site;
    site[TSiteSettings::ResourceName] = "Members";
    site[TSiteSettings::ResourceURL] = "http://x/m/";
    // The comparison is byte for byte, so any change to spacing, attribute order or the header row
    // breaks it. Each row's edit and toggle links use the user's position in the list as userid
    // (0, then 1), each followed by &authkey=K.
    QCOMPARE(GenerateProjectViewHTML(users, site, "K"),
             QByteArray("Editing URL: <a href=\"http://x/m/\">Members</a><br><br>"
                        "<a href=\"/manager?authkey=K\">Project List</a> - "
                        "<a href=\"/addnewuser?authkey=K\">Add User</a> - "
                        "<a href=\"/saveandupload?authkey=K\">Save and Upload</a><br><br>"
                        "<table border=\"1\" width=\"313\" id=\"table2\" cellspacing=\"0\" style=\"border-collapse: "
                        "collapse; font-size:10pt; margin-left:13\">"
                        "<tr bgcolor=\"1a1a4c\"><td>Name</td><td>User</td><td>Pass</td><td>Email</td><td>Notes</td>"
                        "<td>Enabled</td></tr>"
                        "<tr><td><a href=\"/edituser?userid=0&authkey=K\">Amy &amp; Co</a></td><td>amy</td>"
                        "<td>p&lt;1&gt;</td><td align=\"center\"><a href=\"mailto:amy@example.org\"><img "
                        "src=\"email14.png\"></a></td><td>n</td><td><a href=\"/usertoggleenabled?userid=0&authkey=K\">"
                        "ON</a></td></tr>"
                        "<tr><td><a href=\"/edituser?userid=1&authkey=K\">n/a</a></td><td>bo</td><td></td>"
                        "<td align=\"center\"><a href=\"mailto:\"><img src=\"email14.png\"></a></td><td></td>"
                        "<td><a href=\"/usertoggleenabled?userid=1&authkey=K\">OFF</a></td></tr></table>"));
}

// Only a web address becomes the link of the resource; anything else is shown as text.
void TstRemotePages::projectViewLink_data()
{
    // Each row pairs a ResourceURL with the expected start of the page, up to the Project List
    // link.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("http") << QByteArray("http://x/m/") << QByteArray("Editing URL: <a href=\"http://x/m/\">Members</a><br><br>");
    QTest::newRow("no scheme") << QByteArray("www.x.org/m/")
                               << QByteArray("Editing URL: <a href=\"http://www.x.org/m/\">Members</a><br><br>");
    // A javascript: address gets no anchor. The name is followed by the address in parentheses,
    // with its quotes escaped as &quot;. The next row shows the scheme is matched whatever its
    // case.
    QTest::newRow("javascript") << QByteArray("javascript:alert(\"k\")")
                                << QByteArray("Editing URL: Members (javascript:alert(&quot;k&quot;))<br><br>");
    QTest::newRow("javascript in capitals") << QByteArray("JAVASCRIPT:alert(1)")
                                            << QByteArray("Editing URL: Members (JAVASCRIPT:alert(1))<br><br>");
    // A data: address is treated like javascript:, and its angle brackets are escaped.
    QTest::newRow("data") << QByteArray("data:text/html,<b>") << QByteArray("Editing URL: Members (data:text/html,&lt;b&gt;)<br><br>");
    // With no address, only the name is shown, without parentheses.
    QTest::newRow("empty") << QByteArray() << QByteArray("Editing URL: Members<br><br>");
}

void TstRemotePages::projectViewLink()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, start);
    TSiteSettings site;
    site[TSiteSettings::ResourceName] = "Members";
    site[TSiteSettings::ResourceURL] = url;
    // An empty user list keeps the page down to its header, and QVERIFY2 prints the whole page
    // when the check fails.
    const QByteArray page = GenerateProjectViewHTML(TUserList(), site, "K");
    // Appending the manager link to the expected start proves that nothing is placed between the
    // resource part and the navigation links.
    QVERIFY2(page.startsWith(start + "<a href=\"/manager?authkey=K\">"), page.constData());
}

void TstRemotePages::recentProjectsSlots()
{
    QTemporaryDir dir;
    // The trailing slash matters because the template name is appended straight to this folder
    // string, both here and in the call under test.
    const QString folder = dir.path() + "/";
    QFile t(folder + "bramikprojectview.html");
    QVERIFY(t.open(QIODevice::WriteOnly));
    // In the expected output, PROJECT1 and PROJECT2 are filled, unfilled slots such as PROJECT3
    // and PROJECT6 become empty, their LINK placeholders stay untouched, and the lowercase
    // %%project1%% is not matched.
    t.write("%%PROJECT1%% %%PROJECT2%% %%PROJECT3%%=%%PROJECT3LINK%% %%PROJECT6%%=%%PROJECT6LINK%% %%project1%%");
    t.close();
    // With no projects the template is not used; a fixed message is returned instead.
    QCOMPARE(GenerateRecentProjectsHTML(folder, {}, "K"),
             QByteArray("<br>No recent projects found. Have you saved a project yet?<br><br>"));
    // Only the part after the last slash is shown, "<two>" is escaped, and the output gains a
    // final "\r\n" as LoadTextFile gives. The key "K y" appears nowhere because this template has
    // no placeholder that takes it.
    QCOMPARE(GenerateRecentProjectsHTML(folder, { "/a/one.bpj", "/b/<two>.bpj" }, "K y"),
             QByteArray("one.bpj &lt;two&gt;.bpj =%%PROJECT3LINK%% =%%PROJECT6LINK%% %%project1%%\r\n"));
    // A file name holding a placeholder is shown as it is.
    QCOMPARE(GenerateRecentProjectsHTML(folder, { "/a/%%PROJECT2%%.bpj", "/b/two.bpj" }, "K"),
             QByteArray("%%PROJECT2%%.bpj two.bpj =%%PROJECT3LINK%% =%%PROJECT6LINK%% %%project1%%\r\n"));
}

// What a visitor typed into a field is shown as typed: a placeholder in it is never filled, so the
// key never reaches the form of a field and no value breaks out of its value="…".
void TstRemotePages::editFormShowsValuesAsTyped()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    QFile t(folder + "bramikuseredit.html");
    QVERIFY(t.open(QIODevice::WriteOnly));
    // The template uses every placeholder of the form, so the expected output shows which ones are
    // filled from the user, from the key and from the id.
    t.write("[%%REALNAME%%][%%USER%%][%%PASS%%][%%EMAIL%%]<input value=\"%%NOTES%%\" %%ENABLEDCHECKED%%>"
            "[%%AUTHKEY%%][%%USERID%%]");
    t.close();
    TUserList users;
    // An empty first user makes "1" select u, which proves the id is used as an index into the
    // list.
    users.Append(TUser());
    TUser u;
    u.setUserName("amy");
    u.setRealName("see %%USER%%");
    u.setPassword("%%AUTHKEY%%");
    u.setEmail("%%PASS%%");
    u.setNotes("%%ENABLEDCHECKED%% onfocus=x");
    u.enabled = true;
    users.Append(u);
    // Each user field appears exactly as stored, ENABLEDCHECKED becomes checked="yes" because u is
    // enabled, and only the template's own AUTHKEY and USERID receive "K3y" and "1".
    QCOMPARE(GenerateUserEditHTML(folder, users, "1", "K3y"),
             QByteArray("[see %%USER%%][amy][%%AUTHKEY%%][%%PASS%%]<input value=\"%%ENABLEDCHECKED%% onfocus=x\" "
                        "checked=\"yes\">[K3y][1]\r\n"));
    // With two users, id 2 is out of range and must throw instead of producing a page.
    QVERIFY_THROWS_EXCEPTION(TRemoteError, GenerateUserEditHTML(folder, users, "2", "K"));
}

// The FTP result page offers the project's address only when it is a web address.
void TstRemotePages::ftpResultAddress_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("page");
    // For a web address, %%URL%% gets the address and %%URLLINK%% an anchor to it.
    QTest::newRow("http") << QByteArray("http://x/m/")
                          << QByteArray("U=http://x/m/|L=<a href=\"http://x/m/\">http://x/m/</a>|%%URL%%<br>\n\r\n");
    // For any other address, %%URL%% is left empty and %%URLLINK%% gets the address as plain text.
    QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << QByteArray("U=|L=javascript:alert(1)|%%URL%%<br>\n\r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray("U=|L=|%%URL%%<br>\n\r\n");
}

void TstRemotePages::ftpResultAddress()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, page);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    QFile t(folder + "bramikftpresults.html");
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("U=%%URL%%|L=%%URLLINK%%|%%FTPLOG%%");
    t.close();
    // The log line is itself "%%URL%%". The expected page keeps it literally, followed by
    // "<br>\n", which shows that the log is inserted after the other placeholders are filled.
    WriteFtpResults(folder, { "%%URL%%" });
    TFtpResultInputs inputs;
    inputs.url = url;
    QCOMPARE(FtpResultPage(folder, folder, "K", inputs), page);

    // Without a log the page says so in words; the path goes only to the detail for the log.
    QFile::remove(folder + "ftpresults.txt");
    try {
        FtpResultPage(folder, folder, "K", inputs);
        QFAIL("no error without a log");
    } catch (const TRemoteError& e) {
        // The client sees only the fixed kNoUploadLogError text, while detail() names the full
        // path.
        QCOMPARE(QByteArray(e.what()), QByteArray(kNoUploadLogError));
        QVERIFY(e.detail().contains(QFile::encodeName(folder + "ftpresults.txt")));
    }
}

void TstRemotePages::loadTextFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("text");
    // An empty file stays empty; no line break is added.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no final break") << QByteArray("a") << QByteArray("a\r\n");
    // Every \n, \r\n and lone \r becomes \r\n, and a break is added at the end only when it is
    // missing.
    QTest::newRow("mixed breaks") << QByteArray("a\nb\r\nc\rd\r\n") << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    // Three breaks of different kinds give three \r\n with nothing between them.
    QTest::newRow("empty lines") << QByteArray("\n\r\n\r") << QByteArray("\r\n\r\n\r\n");
}

void TstRemotePages::loadTextFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QFile f(dir.filePath("t.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(LoadTextFile(f.fileName()), text);
    try {
        LoadTextFile(dir.filePath("missing.html"));
        QFAIL("no error for a missing file");
    } catch (const TRemoteError& e) {
        // what() names only the file name; the full path, after "Cannot open file", is kept for
        // detail().
        QCOMPARE(QByteArray(e.what()), QByteArray("The file missing.html cannot be read."));
        QVERIFY(e.detail().startsWith("Cannot open file " + QFile::encodeName(dir.filePath("missing.html"))));
    }
}

void TstRemotePages::integers_data()
{
    QTest::addColumn<QByteArray>("text");
    // -999 marks rows that must throw; no accepted row expects that value.
    QTest::addColumn<int>("value"); // -999: fails
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("signs") << QByteArray("-12") << -12;
    QTest::newRow("plus") << QByteArray("+3") << 3;
    QTest::newRow("empty") << QByteArray() << -999;
    // Surrounding blanks are not trimmed, so " 1" is rejected.
    QTest::newRow("blank around") << QByteArray(" 1") << -999;
    QTest::newRow("letters") << QByteArray("1a") << -999;
    // A value beyond the range of int is rejected instead of wrapping.
    QTest::newRow("too big") << QByteArray("99999999999") << -999;
}

void TstRemotePages::integers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    if (value != -999) {
        QCOMPARE(ToInteger(text), value);
        return;
    }
    try {
        ToInteger(text);
        QFAIL("accepted");
    } catch (const TRemoteError& e) {
        QCOMPARE(QByteArray(e.what()), "'" + text + "' is not a valid integer value");
    }
}

void TstRemotePages::booleans_data()
{
    QTest::addColumn<QByteArray>("text");
    // -1 marks rows that must throw; 0 and 1 stand for false and true.
    QTest::addColumn<int>("value"); // -1: fails
    QTest::newRow("0") << QByteArray("0") << 0;
    // Any nonzero integer is true, including -1. The words true and false are matched whatever
    // their case, but other words such as "yes" and empty text are rejected.
    QTest::newRow("5") << QByteArray("5") << 1;
    QTest::newRow("-1") << QByteArray("-1") << 1;
    QTest::newRow("TrUe") << QByteArray("TrUe") << 1;
    QTest::newRow("false") << QByteArray("false") << 0;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("yes") << QByteArray("yes") << -1;
}

void TstRemotePages::booleans()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    if (value >= 0) {
        QCOMPARE(ToBoolean(text), value == 1);
        return;
    }
    try {
        ToBoolean(text);
        QFAIL("accepted");
    } catch (const TRemoteError& e) {
        QCOMPARE(QByteArray(e.what()), "'" + text + "' is not a valid boolean value");
    }
}

void TstRemotePages::redaction_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("redacted");
    QTest::newRow("no query") << QByteArray("GET /manager HTTP/1.1") << QByteArray("GET /manager HTTP/1.1");
    // The values of authkey, pass and password become five asterisks whatever their length, their
    // names are matched regardless of case, and other parameters such as user are left as they
    // are.
    QTest::newRow("key and passwords") << QByteArray("GET /x?AuthKey=s&pass=p&password=q&user=u HTTP/1.1")
                                       << QByteArray("GET /x?AuthKey=*****&pass=*****&password=*****&user=u HTTP/1.1");
    // The name is percent-decoded before it is matched, so auth%6Bey is still redacted, but it is
    // written back as it came in.
    QTest::newRow("encoded name") << QByteArray("GET /x?auth%6Bey=s HTTP/1.0") << QByteArray("GET /x?auth%6Bey=***** HTTP/1.0");
}

void TstRemotePages::redaction()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, redacted);
    QCOMPARE(RedactedRequestLine(line), redacted);
}

void TstRemotePages::keyComparison_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << QByteArray("Ab1") << QByteArray("Ab1") << true;
    // Keys must match in case and in full length; neither a prefix nor a repetition counts as
    // equal.
    QTest::newRow("case counts") << QByteArray("ab1") << QByteArray("Ab1") << false;
    QTest::newRow("prefix") << QByteArray("Ab") << QByteArray("Ab1") << false;
    QTest::newRow("longer") << QByteArray("Ab1Ab1") << QByteArray("Ab1") << false;
    QTest::newRow("empty given") << QByteArray() << QByteArray("Ab1") << false;
}

void TstRemotePages::keyComparison()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, expected);
    QFETCH(bool, equal);
    QCOMPARE(KeysEqual(given, expected), equal);
}

void TstRemotePages::parameters()
{
    TRequestParams p;
    // The string covers the decoding rules: + becomes a space and %21 becomes "!". A name without
    // "=" is present with an empty value. Bad or cut-off escapes such as %zz, %4 and a trailing %
    // are kept as literal text.
    p.addEncoded("a=1&A=2&b=x+y%21&c&=v&d=%zz&e=%4&f=%41%");
    // Names are looked up without regard to case, as "B" finds b, so here "a" returns 1 although
    // A=2 comes later.
    QCOMPARE(p.value("a"), QByteArray("1"));
    QCOMPARE(p.value("B"), QByteArray("x y!"));
    QVERIFY(p.has("c") && p.value("c").isEmpty());
    QCOMPARE(p.value("missing"), QByteArray());
    QCOMPARE(p.value("d"), QByteArray("%zz"));
    QCOMPARE(p.value("e"), QByteArray("%4"));
    QCOMPARE(p.value("f"), QByteArray("A%"));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file, and
// QTEST_GUILESS_MAIN runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TstRemotePages)
#include "tst_remotepages.moc"
