/*
 * Exercises the project file, a run of fixed-size records holding accounts and percent-named site
 * settings records, with the FTP password stored scrambled. Tests save or open TProject objects in
 * a temporary folder, then inspect raw bytes with textAt or compare the reloaded list, settings
 * and settings page. Others cover noticing other writers, display names, status signals and trace,
 * malformed files, cutting long settings, the scramble round trip, and that failed opens or saves
 * leave both the in-memory project and the file on disk as they were.
 */
#include "accounts/FtpPasswordScramble.h"
#include "accounts/Project.h"
#include "accounts/ProjectFile.h"
#include "base/SafeFileWriter.h"
#include "base/Trace.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace bramik;

namespace {
// Fills every text field from the name; the notes hold a CR LF pair so the tests show line breaks
// survive byte for byte.
TUser account(const QByteArray& name, const QByteArray& password, bool enabled = true, double created = 46000.25)
{
    TUser u;
    u.setUserName(name);
    u.setPassword(password);
    u.setRealName("Real " + name);
    u.setEmail(name + "@example.com");
    u.setNotes("line one\r\nline two");
    u.enabled = enabled;
    u.created = created;
    return u;
}

// Each record holds 256-byte text slots whose first byte is the length, so up to 255 bytes follow.
// For record 1, field 1 the slot starts at kRecordSize + 256.
QByteArray textAt(const QByteArray& file, int record, int field)
{
    const int at = record * kRecordSize + field * 256;
    return file.mid(at + 1, static_cast<unsigned char>(file[at]));
}

// All seven settings get distinct non-empty values so each settings record can be told apart in
// the file.
void fillSite(TSiteSettings& site)
{
    site[TSiteSettings::ResourceName] = "Members";
    site[TSiteSettings::ResourceURL] = "http://example.com/members/";
    site[TSiteSettings::FtpServer] = "ftp.example.com";
    site[TSiteSettings::FtpUserName] = "webmaster";
    site[TSiteSettings::FtpPassword] = "s3cret-Pass";
    site[TSiteSettings::FtpPath] = "/httpdocs/members/";
    site[TSiteSettings::FullHostPath] = "/home/site/";
}

// Only keeps what it is given, so a test can read what OpenProject pushes to the page.
class Page : public TSiteSettingsPage {
public:
    std::array<QByteArray, TSiteSettings::KeyCount> fields;
    QByteArray fieldText(TSiteSettings::Key key) const override { return fields[key]; }
    void setFieldText(TSiteSettings::Key key, const QByteArray& text) override { fields[key] = text; }
};
}

class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void threeAccountsGiveTenRecords()
    {
        test::TTestFolders folders;
        TProject project;
        fillSite(project.site);
        project.users.Append(account("alice", "pw1"));
        project.users.Append(account("bob", "pw2", false));
        project.users.Append(account("carol", "pw3"));
        const QString path = folders.path(QStringLiteral("site.bpj"));
        project.SaveProject(path);

        const QByteArray file = ReadWholeFile(path);
        // Three accounts plus seven settings records at 1296 bytes each: five text slots fill the
        // first 1280 bytes, the enabled byte sits at 1280 and the little-endian creation time at
        // 1288.
        QCOMPARE(file.size(), 12960);
        QCOMPARE(textAt(file, 0, 0), QByteArray("alice"));
        QCOMPARE(textAt(file, 0, 1), QByteArray("pw1"));
        QCOMPARE(textAt(file, 0, 2), QByteArray("Real alice"));
        QCOMPARE(textAt(file, 0, 3), QByteArray("alice@example.com"));
        QCOMPARE(textAt(file, 0, 4), QByteArray("line one\r\nline two"));
        QCOMPARE(file[1280], char(1));
        QCOMPARE(file[kRecordSize + 1280], char(0));
        QCOMPARE(qFromLittleEndian<double>(file.constData() + 1288), 46000.25);

        const char* keys[] = { "%passwordText", "%resourceURL", "%ftpHostname", "%ftpUsername",
                               "%ftpPassword", "%ftpDirToProtect", "%fullHost" };
        const QByteArray values[] = { "Members", "http://example.com/members/", "ftp.example.com", "webmaster",
                                      ScrambleFtpPassword("s3cret-Pass"), "/httpdocs/members/", "/home/site/" };
        // Settings follow the accounts in this key order: key in the user name slot, value in the
        // password slot, empty real name, enabled byte cleared.
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(textAt(file, 3 + k, 0), QByteArray(keys[k]));
            QCOMPARE(textAt(file, 3 + k, 1), values[k]);
            QCOMPARE(textAt(file, 3 + k, 2), QByteArray());
            QCOMPARE(file[(3 + k) * kRecordSize + 1280], char(0));
        }
        // Record 7 is %ftpPassword, stored scrambled rather than as typed.
        QVERIFY(textAt(file, 7, 1) != QByteArray("s3cret-Pass"));

        // The list holds only the accounts again, and the file is owner-only.
        QCOMPARE(project.users.Count(), 3);
        QCOMPARE(project.users.fileName, path);
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        // Only the owner's read and write bits may be set after a save.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void saveAndReopenKeepsEverything()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("round.bpj"));
        TProject saved;
        fillSite(saved.site);
        saved.users.Append(account("zed", "z", true, 45000.5));
        saved.users.Append(account("amy", "", false, 44000.125));
        // Non-ASCII bytes, an empty password and a negative creation time check that the encoding
        // assumes neither ASCII text nor positive values.
        saved.users.Append(account("\xC3\xA9lise", "p\xC3\xA4ss", true, -1.25));
        saved.users.modified = true;
        saved.SaveProject(path);
        QVERIFY(!saved.users.modified);

        TProject opened;
        Page page;
        opened.page = &page;
        // Set beforehand so the final assert shows that opening clears it.
        opened.users.modified = true;
        opened.OpenProject(path);
        QCOMPARE(opened.users.Count(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(opened.users.Item(i) == saved.users.Item(i));
        QVERIFY(opened.site == saved.site);
        // The page receives the FTP password unscrambled, although the file holds it scrambled.
        QCOMPARE(page.fields[TSiteSettings::FtpPassword], QByteArray("s3cret-Pass"));
        QVERIFY(!opened.users.modified);
    }

    void changedOnDiskNoticesOtherWriters_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nobody else wrote") << "" << false;
        QTest::newRow("another program saved an account") << "save" << true;
        QTest::newRow("file rewritten in place, same size") << "rewrite" << true;
        QTest::newRow("file removed") << "remove" << true;
    }

    void changedOnDiskNoticesOtherWriters()
    {
        QFETCH(QString, other);
        QFETCH(bool, changed);
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("shared.bpj"));
        TProject mine;
        QVERIFY(!mine.changedOnDisk()); // untitled
        mine.users.Append(account("anna", "pw"));
        mine.SaveProject(path);
        QVERIFY(!mine.changedOnDisk());
        if (other == "save") {
            TProject theirs;
            theirs.OpenProject(path);
            theirs.users.Append(account("bert", "pw"));
            theirs.SaveProject(path);
        } else if (other == "rewrite") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // Flipping one bit keeps the size; the modification time is then pushed two seconds
            // ahead, and setFileTime needs the file open again.
            bytes[0] = bytes[0] ^ 1;
            f.seek(0);
            f.write(bytes);
            f.close();
            const QDateTime later = QFileInfo(path).lastModified().addSecs(2);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(later, QFileDevice::FileModificationTime));
        } else if (other == "remove") {
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(mine.changedOnDisk(), changed);
        // A removed file cannot be reopened, so only the other cases check the reload.
        if (changed && other != "remove") {
            mine.OpenProject(path); // reloading takes the other program's state as the new base
            QVERIFY(!mine.changedOnDisk());
        }
    }

    void titleStatusAndTrace()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("Members Area.bpj"));
        TProject project;
        QSignalSpy names(&project, &TProject::displayNameChanged);
        QSignalSpy status(&project, &TProject::statusChanged);
        setTraceEnabled(true);
        clearTrace();
        project.SaveProject(path);
        QCOMPARE(names.last().at(0).toString(), QStringLiteral("Members Area"));
        // The saved status text ends with a space.
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Project Members Area.bpj saved "));
        project.OpenProject(path);
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Now Editing Members Area.bpj"));
        // One save and one open together leave three trace lines, the save's line first.
        QCOMPARE(traceLines(), QStringList({ "Saving " + path, "Reading " + path, "Reading " + path }));
        setTraceEnabled(false);
        QCOMPARE(TProject::DisplayName(kUntitled), QString());
        // Only the folder and the last extension are stripped, so a dot in a folder name does not
        // matter.
        QCOMPARE(TProject::DisplayName(QStringLiteral("/a/b.c/x.bpj")), QStringLiteral("x"));
    }

    void readingOddFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArray>("resourceName");

        // Encodes one account into a zeroed buffer so test files can be assembled record by
        // record.
        auto record = [](const TUser& u) {
            QByteArray r(kRecordSize, '\0');
            EncodeRecord(u, r.data());
            return r;
        };
        TUser first = account("first", "1");
        TUser setting;
        setting.setUserName("%passwordText");
        setting.setPassword("Old realm");
        TUser later = setting;
        later.setPassword("New realm");
        TUser stray = account("%stray", "x");

        QTest::newRow("empty file") << QByteArray() << QByteArrayList() << QByteArray();
        QTest::newRow("no settings records") << record(first) << QByteArrayList { "first" } << QByteArray();
        QTest::newRow("duplicate keys: the last wins") << record(setting) + record(first) + record(later)
                                                        << QByteArrayList { "first" } << QByteArray("New realm");
        // %stray is no settings key, yet it is still not loaded as an account.
        QTest::newRow("percent names dropped") << record(stray) + record(first) << QByteArrayList { "first" }
                                               << QByteArray();
        // A short last record: only its user name slot is there; the rest reads as zero bytes.
        QTest::newRow("short last record") << record(first) + QByteArray("\x04tail", 5)
                                           << QByteArrayList { "first", "tail" } << QByteArray();
        // A single zero byte still counts as a record, read as an account with an empty name.
        QTest::newRow("one byte") << QByteArray("\x00", 1) << QByteArrayList { "" } << QByteArray();
    }
    void readingOddFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArray, resourceName);
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("odd.bpj"));
        WriteFileSafely(path, file, FileAccess::OwnerOnly);
        TProject project;
        // Filled before opening, so the empty results show that opening replaces every setting,
        // not only those found in the file.
        fillSite(project.site);
        project.OpenProject(path);
        QByteArrayList actual;
        for (int i = 0; i < project.users.Count(); ++i)
            actual << project.users.Item(i).userName();
        QCOMPARE(actual, names);
        QCOMPARE(project.site[TSiteSettings::ResourceName], resourceName);
        QCOMPARE(project.site[TSiteSettings::FtpServer], QByteArray()); // missing keys read as empty
        // Only the short-record row has two names; the bytes it lacks leave that account disabled,
        // with zero time and no password.
        if (names.size() == 2) {
            const TUser& tail = project.users.Item(1);
            QVERIFY(!tail.enabled);
            QCOMPARE(tail.created, 0.0);
            QCOMPARE(tail.password(), QByteArray());
        }
    }

    void accountNamedAfterAKeyIsOverwrittenInPlace()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("keys.bpj"));
        TProject project;
        fillSite(project.site);
        project.users.Append(account("alice", "a"));
        project.users.Append(account("%fullHost", "not a path"));
        project.users.Append(account("bob", "b"));
        project.users.Append(account("%other", "o"));
        project.SaveProject(path);

        const QByteArray file = ReadWholeFile(path);
        QCOMPARE(file.size(), 10 * kRecordSize); // 4 accounts + 6 appended settings records
        // The account named after a key keeps its place with the setting's value in its slot; keys
        // with no such record are appended in order as records 4 to 9.
        QCOMPARE(textAt(file, 1, 0), QByteArray("%fullHost"));
        QCOMPARE(textAt(file, 1, 1), QByteArray("/home/site/"));
        QCOMPARE(textAt(file, 1, 2), QByteArray());
        // %other is no key, so it stays in the file as an ordinary record.
        QCOMPARE(textAt(file, 3, 0), QByteArray("%other"));
        QCOMPARE(textAt(file, 4, 0), QByteArray("%passwordText"));
        QCOMPARE(textAt(file, 9, 0), QByteArray("%ftpDirToProtect"));

        // After the save the list no longer holds percent-named entries.
        QCOMPARE(project.users.Count(), 2);
        QCOMPARE(project.users.Item(0).userName(), QByteArray("alice"));
        QCOMPARE(project.users.Item(1).userName(), QByteArray("bob"));
        QCOMPARE(project.site[TSiteSettings::FullHostPath], QByteArray("/home/site/"));
    }

    void longSettingsAreCutWhole()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("long.bpj"));
        TProject project;
        // 256 bytes whose last two belong together; keeping 254 shows the cut drops both rather
        // than stopping at 255.
        project.site[TSiteSettings::ResourceName] = QByteArray(254, 'r') + "\xC3\xA9";
        project.site[TSiteSettings::FtpPassword] = QByteArray(300, 'p');
        project.SaveProject(path);
        // Saving also trims the value held in memory.
        QCOMPARE(project.site[TSiteSettings::ResourceName], QByteArray(254, 'r'));
        TProject opened;
        opened.OpenProject(path);
        QCOMPARE(opened.site[TSiteSettings::ResourceName], QByteArray(254, 'r'));
        // Plain bytes are cut at the 255-byte slot limit even though this value is stored
        // scrambled.
        QCOMPARE(opened.site[TSiteSettings::FtpPassword], QByteArray(255, 'p'));
    }

    void scrambleRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one character") << QByteArray("x");
        QTest::newRow("letters and digits") << QByteArray("AZaz09");
        QTest::newRow("symbols only") << QByteArray("!@#$ %");
        QTest::newRow("UTF-8") << QByteArray("p\xC3\xA4ss\xE2\x82\xAC");
        // Every non-zero byte value, so each must map back exactly.
        QTest::newRow("all 255 bytes") << [] {
            QByteArray all;
            for (int c = 1; c < 256; ++c)
                all += char(c);
            return all;
        }();
    }
    void scrambleRoundTrip()
    {
        QFETCH(QByteArray, plain);
        const QByteArray scrambled = ScrambleFtpPassword(plain);
        QCOMPARE(scrambled.size(), plain.size());
        QCOMPARE(UnscrambleFtpPassword(scrambled), plain);
        if (plain == "AZaz09")
            QVERIFY(scrambled != plain && scrambled != QByteArray("90zaZA"));
        if (plain == "!@#$ %")
            QCOMPARE(scrambled, QByteArray("! $#@%")); // ends swapped ("%@#$ !"), then reversed
    }

    void openingAMissingFileChangesNothing()
    {
        test::TTestFolders folders;
        TProject project;
        project.users.Append(account("keep", "k"));
        project.users.fileName = QStringLiteral("/somewhere/keep.bpj");
        project.users.modified = true;
        fillSite(project.site);
        const QString missing = folders.path(QStringLiteral("missing.bpj"));
        // The error must name the file, and no part of the project may change when the read fails.
        try {
            project.OpenProject(missing);
            QFAIL("opening a missing file succeeded");
        } catch (const TFileError& e) {
            QVERIFY(QString::fromLocal8Bit(e.what()).contains(missing));
        }
        QCOMPARE(project.users.Count(), 1);
        QCOMPARE(project.users.fileName, QStringLiteral("/somewhere/keep.bpj"));
        QVERIFY(project.users.modified);
        QCOMPARE(project.site[TSiteSettings::ResourceName], QByteArray("Members"));
    }

    void failedSaveLeavesFileAndListAsTheyWere()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("safe.bpj"));
        TProject project;
        fillSite(project.site);
        project.users.Append(account("alice", "a"));
        project.users.Append(account("%fullHost", "x"));
        project.SaveProject(path);
        const QByteArray before = ReadWholeFile(path);

        // Twenty-one more entries make the new file far larger than the old one plus the allowance
        // below; the second %fullHost repeats a key name.
        for (int i = 0; i < 20; ++i)
            project.users.Append(account("user" + QByteArray::number(i), "p"));
        project.users.Append(account("%fullHost", "again"));
        project.users.modified = true;
        const std::vector<TUser> accountsBefore = [&] {
            std::vector<TUser> copy;
            for (int i = 0; i < project.users.Count(); ++i)
                copy.push_back(project.users.Item(i));
            return copy;
        }();

        bool failed = false;
        // The limit allows the old file size plus 4096 bytes, so the larger write fails partway.
        test::WithFileSizeLimit(static_cast<rlim_t>(before.size()) + 4096, [&] {
            try {
                project.SaveProject(path);
            } catch (const TFileError& e) {
                failed = QString::fromLocal8Bit(e.what()).contains(path);
            }
        });
        QVERIFY(failed);
        QCOMPARE(ReadWholeFile(path), before);
        // A failed save must keep the percent-named entries that a successful one removes, and
        // leave the modified flag set.
        QCOMPARE(project.users.Count(), int(accountsBefore.size()));
        for (int i = 0; i < project.users.Count(); ++i)
            QVERIFY(project.users.Item(i) == accountsBefore[size_t(i)]);
        QVERIFY(project.users.modified);
        // Hidden files are listed too, so a temporary file left by the failed write would show
        // here.
        QCOMPARE(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "safe.bpj" });

        // A target that cannot be replaced (a folder stands there) fails the same way.
        QDir().mkpath(folders.path(QStringLiteral("dir.bpj")));
        QVERIFY_THROWS_EXCEPTION(TFileError, project.SaveProject(folders.path(QStringLiteral("dir.bpj"))));
        // The list also stays as it was after this failure.
        QCOMPARE(project.users.Count(), int(accountsBefore.size()));
    }
};

QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
