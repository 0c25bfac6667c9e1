/*
 * Checks the access file text built from a site's full host path, FTP path and resource name, and
 * the helpers that add or remove one directive in such a text. The defaultText rows trace how the
 * two paths are joined into the AuthUserFile argument and how the finished text gets one more
 * slash-collapsing pass. They also show when arguments are quoted and which characters are
 * escaped. Later tests show that a line break or an empty resource name throws before anything is
 * written, that BuildAccessText writes normalised paths back into the settings, and that Rebuild
 * also writes its text to ~htaccess.tmp.
 */
#include "accounts/SiteSettings.h"
#include "protection/AccessFile.h"
#include "base/SafeFileWriter.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QTest>

using namespace bramik;

// Each private slot is run by QTest; a slot with a _data partner runs once per row added there,
// and QFETCH reads that row's columns by name and type.
class TestAccessFile : public QObject {
    Q_OBJECT
private slots:
    void defaultText_data()
    {
        // The last two columns are only the first two lines of the expected text; defaultText
        // appends the fixed AuthType and Require lines itself.
        QTest::addColumn<QByteArray>("fullHost");
        QTest::addColumn<QByteArray>("ftpPath");
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QByteArray>("authUserFile");
        QTest::addColumn<QByteArray>("authName");
        // The password file path is the full host path, then the FTP path, then "/.htpasswd".
        QTest::newRow("plain paths") << QByteArray("/home/site") << QByteArray("/docs/private") << QByteArray("Members")
                                     << QByteArray("AuthUserFile /home/site/docs/private/.htpasswd")
                                     << QByteArray("AuthName \"Members\"");
        // The trailing slash of the host path and the leading one of the FTP path meet as "//" and
        // leave a single slash.
        QTest::newRow("slashes at the join collapse") << QByteArray("/home/site/") << QByteArray("/docs/private/")
                                                      << QByteArray("Members")
                                                      << QByteArray("AuthUserFile /home/site/docs/private/.htpasswd")
                                                      << QByteArray("AuthName \"Members\"");
        // With both paths empty the password file still gets a root path, and the resource name is
        // still quoted.
        QTest::newRow("empty paths") << QByteArray() << QByteArray() << QByteArray("R")
                                     << QByteArray("AuthUserFile /.htpasswd") << QByteArray("AuthName \"R\"");
        // Collapsed once in the path and once more in the text, each a single pass.
        QTest::newRow("five slashes end as two") << QByteArray("/home/////site") << QByteArray("docs") << QByteArray("R")
                                                  << QByteArray("AuthUserFile /home//site/docs/.htpasswd")
                                                  << QByteArray("AuthName \"R\"");
        // The slash-collapsing pass runs over the whole text, not just the path, so the "//" in
        // this realm also becomes "/" and the AuthName no longer matches the setting.
        QTest::newRow("double slash in the realm collapses") << QByteArray("/h") << QByteArray("/p")
                                                             << QByteArray("http://example.com")
                                                             << QByteArray("AuthUserFile /h/p/.htpasswd")
                                                             << QByteArray("AuthName \"http:/example.com\"");
        // Apache reads \" and \\ inside quotes as the bare characters; a bare quote would end the
        // argument and make the whole folder answer 500.
        QTest::newRow("double quote escaped") << QByteArray("/h") << QByteArray("/p") << QByteArray("The \"Club\"")
                                              << QByteArray("AuthUserFile /h/p/.htpasswd")
                                              << QByteArray("AuthName \"The \\\"Club\\\"\"");
        // Every backslash is doubled, including a trailing one that would otherwise escape the
        // closing quote.
        QTest::newRow("backslash escaped") << QByteArray("/h") << QByteArray("/p") << QByteArray("a\\b\\")
                                           << QByteArray("AuthUserFile /h/p/.htpasswd")
                                           << QByteArray("AuthName \"a\\\\b\\\\\"");
        // AuthUserFile is quoted only when needed; unquoted, the space would split the path into
        // two arguments.
        QTest::newRow("space in the path: quoted") << QByteArray("/home/my site") << QByteArray("/p") << QByteArray("R")
                                                   << QByteArray("AuthUserFile \"/home/my site/p/.htpasswd\"")
                                                   << QByteArray("AuthName \"R\"");
        // A quote in the path forces quoting, and the quote itself is escaped inside it.
        QTest::newRow("quote in the path: quoted and escaped")
            << QByteArray("/h") << QByteArray("/a\"b") << QByteArray("R")
            << QByteArray("AuthUserFile \"/h/a\\\"b/.htpasswd\"") << QByteArray("AuthName \"R\"");
        // A backslash alone neither forces quotes nor gets doubled in the bare argument.
        QTest::newRow("backslash alone leaves the path bare")
            << QByteArray("/h") << QByteArray("/a\\b") << QByteArray("R")
            << QByteArray("AuthUserFile /h/a\\b/.htpasswd") << QByteArray("AuthName \"R\"");
    }
    void defaultText()
    {
        QFETCH(QByteArray, fullHost);
        QFETCH(QByteArray, ftpPath);
        QFETCH(QByteArray, resource);
        QFETCH(QByteArray, authUserFile);
        QFETCH(QByteArray, authName);
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = fullHost;
        site[TSiteSettings::FtpPath] = ftpPath;
        site[TSiteSettings::ResourceName] = resource;
        // Each line ends with CR LF, in a fixed order: AuthUserFile, AuthName, AuthType Basic,
        // Require valid-user.
        QCOMPARE(BuildAccessText(site), authUserFile + "\r\n" + authName + "\r\nAuthType Basic\r\nRequire valid-user\r\n");
    }

    // The key is stored as int for the table column and cast back with TSiteSettings::Key; "named"
    // is a piece of text the exception message must contain.
    void unusableSettingRefused_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("named");
        // "AuthName" without a text makes Apache answer 500 for the folder.
        QTest::newRow("empty resource name") << int(TSiteSettings::ResourceName) << QByteArray()
                                             << QByteArray("\"Name of resource\" is empty");
        // Unchecked, this value would close AuthName, add a Require line of its own and turn the
        // rest into a comment.
        QTest::newRow("LF in the resource name") << int(TSiteSettings::ResourceName)
                                                 << QByteArray("Members\"\nRequire all granted\n#") << QByteArray("Resource name");
        // A carriage return alone is refused as well as a line feed.
        QTest::newRow("CR in the resource name") << int(TSiteSettings::ResourceName) << QByteArray("a\rb")
                                                 << QByteArray("Resource name");
        QTest::newRow("LF in the FTP path") << int(TSiteSettings::FtpPath) << QByteArray("/p\nSatisfy any")
                                            << QByteArray("FTP path");
        QTest::newRow("CR LF in the full host path") << int(TSiteSettings::FullHostPath) << QByteArray("/h\r\n")
                                                     << QByteArray("Full host path");
    }
    // A setting with a line break (from a crafted project file) would add directives of its own, an
    // empty resource name an access file Apache refuses:
    // no text is made, no file is written and the settings stay as they were.
    void unusableSettingRefused()
    {
        QFETCH(int, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, named);
        test::TTestFolders folders;
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = "/h";
        site[TSiteSettings::FtpPath] = "p";
        site[TSiteSettings::ResourceName] = "R";
        // The settings start out valid, and exactly one key is then replaced by the row's value.
        site[TSiteSettings::Key(key)] = value;
        // "/h" lacks the trailing slash that normalisation adds, as normalisedPathsAreStoredBack
        // shows, so an unchanged copy also proves the refusal comes before any path is written
        // back.
        const TSiteSettings before = site;
        const QString target = folders.path(QStringLiteral(".htaccess"));
        try {
            BuildAccessFile(site, target);
            // Reached only if BuildAccessFile returned without throwing.
            QFAIL("an access file was made");
        } catch (const std::runtime_error& e) { // TLineBreakInSetting, TEmptyResourceName
            // e.what() is both the text searched and the message shown when the check fails.
            QVERIFY2(QByteArray(e.what()).contains(named), e.what());
        }
        QVERIFY(site == before);
        QVERIFY(!QFile::exists(target));
    }

    // BuildAccessText also writes the normalised paths back into the settings it is given.
    void normalisedPathsAreStoredBack()
    {
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = "/home//site";
        site[TSiteSettings::FtpPath] = "";
        site[TSiteSettings::ResourceName] = "R";
        // The returned text is discarded; the call is made only for what it changes in site.
        BuildAccessText(site);
        // The doubled slash is collapsed and a trailing slash is added.
        QCOMPARE(site[TSiteSettings::FullHostPath], QByteArray("/home/site/"));
        // An empty FTP path becomes "/".
        QCOMPARE(site[TSiteSettings::FtpPath], QByteArray("/"));
    }

    // Rebuild returns the access text and writes the same bytes to ~htaccess.tmp in the data
    // folder it is given.
    void rebuildWritesTheTemporaryFile()
    {
        test::TTestFolders folders;
        // A trailing slash is needed because the file name is appended to this path directly.
        const QString data = folders.path() + QLatin1Char('/');
        TSiteSettings site;
        site[TSiteSettings::ResourceName] = "R";
        const QByteArray text = Rebuild(site, data);
        // Only the resource name is set, so both paths are empty, as in the "empty paths" row.
        QCOMPARE(text, BuildAccessText(site));
        QCOMPARE(ReadWholeFile(data + QStringLiteral("~htaccess.tmp")), text);
        // The "missing" folder is never created, so writing the temporary file fails with
        // TFileError.
        QVERIFY_THROWS_EXCEPTION(TFileError, Rebuild(site, folders.path(QStringLiteral("missing")) + QLatin1Char('/')));
    }

    void addDirective_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("directive");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray base = "AuthType Basic\r\nRequire valid-user\r\n";
        QTest::newRow("appended as last line") << base << QByteArray("Options +Indexes")
                                               << base + "Options +Indexes\r\n";
        QTest::newRow("already there") << base + "Options +Indexes\r\n" << QByteArray("Options +Indexes")
                                       << base + "Options +Indexes\r\n";
        // Presence is a case-sensitive substring search over the whole text, so a directive
        // contained in a longer line counts as already there.
        QTest::newRow("contained in a longer line adds nothing")
            << base + "IndexOptions FancyIndexing FoldersFirst\r\n" << QByteArray("IndexOptions FancyIndexing")
            << base + "IndexOptions FancyIndexing FoldersFirst\r\n";
        // The longer directive is not contained in the shorter line, so it is appended after it.
        QTest::newRow("the longer one after the shorter is added")
            << base + "IndexOptions FancyIndexing\r\n" << QByteArray("IndexOptions FancyIndexing FoldersFirst")
            << base + "IndexOptions FancyIndexing\r\nIndexOptions FancyIndexing FoldersFirst\r\n";
        QTest::newRow("case counts when looking") << base + "options +indexes\r\n" << QByteArray("Options +Indexes")
                                                  << base + "options +indexes\r\nOptions +Indexes\r\n";
        // The missing final CR LF is added before the new line, so the last line is not merged
        // with it.
        QTest::newRow("text without a final line break") << QByteArray("a\r\nb") << QByteArray("c")
                                                         << QByteArray("a\r\nb\r\nc\r\n");
        QTest::newRow("empty text") << QByteArray() << QByteArray("IndexIgnore */*") << QByteArray("IndexIgnore */*\r\n");
    }
    void addDirective()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, directive);
        QFETCH(QByteArray, expected);
        QCOMPARE(AddDirective(text, directive), expected);
    }

    // As the rows show, when the text contains the directive in exact case, the first whole line
    // equal to it ignoring case is deleted. If no line is equal, every exact occurrence is cut out
    // of the text.
    void removeDirective_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("directive");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("whole line deleted") << QByteArray("a\r\nOptions +Indexes\r\nb\r\n") << QByteArray("Options +Indexes")
                                            << QByteArray("a\r\nb\r\n");
        QTest::newRow("only the first equal line") << QByteArray("x\r\nx\r\n") << QByteArray("x") << QByteArray("x\r\n");
        // The exact-case match is inside the longer second line, but the line removed is the first
        // one, which is equal to the directive ignoring case.
        QTest::newRow("line found ignoring case once the text contains it")
            << QByteArray("options +INDEXES\r\nOptions +Indexes here\r\n") << QByteArray("Options +Indexes")
            << QByteArray("Options +Indexes here\r\n");
        // No line is equal, so only the matching characters go and the leading space of the rest
        // remains.
        QTest::newRow("inside a longer line only the characters go")
            << QByteArray("a\r\nOptions +Indexes +FollowSymLinks\r\n") << QByteArray("Options +Indexes")
            << QByteArray("a\r\n +FollowSymLinks\r\n");
        // Both occurrences on one line are cut, leaving the space between them and the trailing
        // "x".
        QTest::newRow("every occurrence cut") << QByteArray("IndexIgnore */* IndexIgnore */*x\r\n")
                                              << QByteArray("IndexIgnore */*") << QByteArray(" x\r\n");
        QTest::newRow("absent: nothing changes") << QByteArray("a\r\nb") << QByteArray("Options +Indexes")
                                                 << QByteArray("a\r\nb");
        // The case-insensitive equal line is kept because the exact-case text never occurs.
        QTest::newRow("absent in exact case: nothing changes") << QByteArray("options +indexes\r\n")
                                                               << QByteArray("Options +Indexes")
                                                               << QByteArray("options +indexes\r\n");
    }
    void removeDirective()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, directive);
        QFETCH(QByteArray, expected);
        QCOMPARE(RemoveDirective(text, directive), expected);
    }
};

// Builds main with a QCoreApplication, as none of these tests makes widgets.
QTEST_GUILESS_MAIN(TestAccessFile)
#include "tst_accessfile.moc"
