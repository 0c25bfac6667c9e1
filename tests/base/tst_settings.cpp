/*
 * Tests for TSettings, which loads its members from a TIniSettingsStore and saves them back
 * through that store. The cases pin down the defaults, how stored text becomes integer, boolean
 * and byte values, the window-placement rules, file and folder modes, and what happens when a save
 * fails or the settings path is not a regular file. Each case makes a fresh TTestFolders tree, so
 * the settings file starts out absent and every path comes from iniPath. putRaw plants values
 * through a separate store that it commits before the store under test is built. That store reads
 * the file when it is constructed, which is why a FIFO or a folder makes the constructor throw.
 * stored opens a new store for every lookup, so it reports what reached the disk rather than what
 * some store still holds in memory.
 */
#include "accounts/PasswordGenerator.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace bramik;

namespace {
// The settings file path for every case. The path includes a blank and a nested cfg folder, so the
// first save has to create that folder and cope with a file name that contains a space.
QString iniPath(const test::TTestFolders& folders) { return folders.path(QStringLiteral("cfg/Bramik 1.0.ini")); }

// Writes one raw value the way a user or an older version may have left it.
void putRaw(const QString& path, const QString& section, const QString& name, const QString& value)
{
    // This store is separate from the one under test and is destroyed on return, so the value is
    // already on disk when the caller opens its own store.
    TIniSettingsStore raw(path);
    raw.write(section, name, value);
    // The commit is what puts the value into the file that the store under test will later read.
    raw.commit();
}

// Reads one value from disk through a newly built store. An absent key comes back as the marker
// "<missing>", which no expected value in these tests equals.
QString stored(const QString& path, const QString& section, const QString& name)
{
    return TIniSettingsStore(path).read(section, name).value_or(QStringLiteral("<missing>"));
}

mode_t modeOf(const QString& path)
{
    // st is zero-initialised, so if stat fails the function returns 0 rather than random bits.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Only the owner, group and other permission bits are kept; file-type bits are masked off so
    // the result compares directly with 0600 or 0700.
    return st.st_mode & 0777;
}
}

// Each private slot is one test case. QTest runs a slot named X once for every row that X_data
// supplies.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void firstRunTakesDefaults()
    {
        test::TTestFolders folders;
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        // The member is changed before load so that the checks below show load overwrites it even
        // when the file has no key for it, instead of leaving the old value in place.
        s.RandomPassFormat = "changed";
        s.load(store);
        // Every expected value below is what load gives for a key that the empty store does not
        // have.
        QCOMPARE(s.lastFileOpen, QByteArray("nil"));
        QCOMPARE(s.RandomPassFormat, QByteArray("aaAa$a#"));
        QCOMPARE(s.MD5waittime, 200);
        QCOMPARE(s.smtpPort, 25);
        QCOMPARE(s.webServerPort, 9777);
        QCOMPARE(s.webAuthKey, QByteArray("7C2B"));
        QCOMPARE(s.left, -1);
        QCOMPARE(s.alwaysMakePass, true);
        QCOMPARE(s.enableWebServer, false);
        QCOMPARE(s.defaultEmailSub, QByteArray("Your Account Information"));
        QCOMPARE(s.sendPassEmailSubj, QByteArray("Your requested password information"));
        // The default templates keep their CR LF pairs and their %USERNAME% and %PASSWORD%
        // placeholders exactly as written.
        QCOMPARE(s.defaultEmailBody,
                 QByteArray("Hi,\r\nThank you for joining _________ ! We are pleased to have you with us.  Here is your "
                            "account information: \r\n\r\nUsername: %USERNAME%\r\nPassword: %PASSWORD%\r\n\r\nUse this "
                            "logon information to access our members only section, which is located here: ___URL___"
                            "\r\n\r\nIf you ever have any questions about your account, please email _________. \r\n\r\n"
                            "Best Regards,\r\n_____________"));
        QCOMPARE(s.sendPassEmailText, QByteArray("Hi, here is your requested logon information for ________:\r\n\r\n"
                                                 "Username: %USERNAME% \r\nPassword: %PASSWORD% "));
    }

    void firstSaveWritesEveryValue()
    {
        test::TTestFolders folders;
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        // Loading from an empty store and then saving writes every default, so every entry in the
        // values table must appear in the file afterwards.
        s.load(store);
        s.save(store);
        const QByteArray text = ReadWholeFile(iniPath(folders));
        QStringList sections;
        // Collects the section headers in file order, which pins the order in which save writes
        // the sections.
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith('['))
                sections << QString::fromLatin1(line.trimmed());
        QCOMPARE(sections, QStringList({ "[General]", "[Passwords]", "[Email]", "[Web Server]" }));
        // The file ends with CR LF, and the two counts being equal means no LF appears without a
        // CR before it.
        QVERIFY(text.endsWith("\r\n"));
        QCOMPARE(text.count("\r\n"), text.count('\n'));
        // values() is the table that gives each setting's section, name and member. After one
        // save, every entry must be present on disk.
        for (const TSettings::Value& v : TSettings::values())
            QVERIFY2(stored(iniPath(folders), v.section, v.name) != "<missing>", v.name);
        QCOMPARE(stored(iniPath(folders), "Web Server", "webServerPort"), QStringLiteral("9777"));
        QCOMPARE(stored(iniPath(folders), "General", "left"), QStringLiteral("-1"));
        // Booleans are written as 1 and 0.
        QCOMPARE(stored(iniPath(folders), "General", "checkForUpdates"), QStringLiteral("1"));
        QCOMPARE(stored(iniPath(folders), "General", "useMD5pass"), QStringLiteral("0"));
        QCOMPARE(stored(iniPath(folders), "Passwords", "RandomPassFormat"), QStringLiteral("aaAa$a#"));
        // A line break inside a value is stored as the two-character escapes \r and \n, so the
        // value stays on one INI line.
        QVERIFY(text.contains("defaultEmailBody=Hi,\\r\\nThank you for joining _________ !"));
        // The settings file is readable and writable by its owner only, and its folder is usable
        // by the owner only.
        QCOMPARE(modeOf(iniPath(folders)), mode_t(0600));
        QCOMPARE(modeOf(folders.path(QStringLiteral("cfg"))), mode_t(0700));
    }

    void storedTextsDecode_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the member's value as text after load
        // An integer that cannot be parsed, or is empty, falls back to that setting's default
        // rather than to 0.
        QTest::newRow("non-numeric integer takes default") << "Email" << "smtpPort" << "abc" << "25";
        QTest::newRow("empty integer takes default") << "Web Server" << "webServerPort" << "" << "9777";
        QTest::newRow("negative integer") << "General" << "top" << "-1" << "-1";
        QTest::newRow("integer") << "Email" << "smtpPort" << "587" << "587";
        // Any non-zero integer reads as true. The expected column writes a boolean as 1 or 0.
        QTest::newRow("boolean 2 is true") << "Passwords" << "alwaysMakePass" << "2" << "1";
        QTest::newRow("boolean 0 is false") << "Passwords" << "alwaysMakePass" << "0" << "0";
        // Text that is not a number falls back to the setting's own default, so the same text
        // "yes" gives true for one key and false for another.
        QTest::newRow("unreadable boolean takes true default") << "General" << "newAccountsOn" << "yes" << "1";
        QTest::newRow("unreadable boolean takes false default") << "General" << "useMD5pass" << "yes" << "0";
        // An empty text value stays empty and does not take the default, unlike the empty integer
        // above.
        QTest::newRow("empty text stays empty") << "Passwords" << "RandomPassFormat" << "" << "";
        QTest::newRow("text with line breaks") << "Email" << "defaultEmailBody" << "a\r\nb" << "a\r\nb";
        QTest::newRow("text with commas") << "Email" << "myEmailName" << "Doe, Jane" << "Doe, Jane";
        // In C++ source "\\n" is two characters, so the stored text holds a real backslash
        // followed by n. It must not turn into a line break on load, even though save escapes line
        // breaks the same way. The leading and trailing blanks must survive as well.
        QTest::newRow("backslashes and spaces") << "General" << "apacheMD5exe" << " C:\\bin\\n x " << " C:\\bin\\n x ";
        QTest::newRow("UTF-8 text") << "Web Server" << "webAuthKey" << QString::fromUtf8("kl\xC3\xBC\x63") << QString::fromUtf8("kl\xC3\xBC\x63");
    }
    void storedTextsDecode()
    {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        test::TTestFolders folders;
        // Only this one key is planted, so every other setting takes its default.
        putRaw(iniPath(folders), section, name, stored);
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.load(store);
        // Finds the row's setting by name alone, taking the first entry in values() with that
        // name; the section is not compared.
        for (const TSettings::Value& v : TSettings::values()) {
            if (QLatin1String(v.name) != name)
                continue;
            QString actual;
            // member is a variant of pointers-to-member. Each branch renders the loaded value as
            // text in the same form as the expected column.
            if (auto m = std::get_if<QByteArray TSettings::*>(&v.member))
                actual = QString::fromUtf8(s.**m);
            else if (auto m = std::get_if<int TSettings::*>(&v.member))
                actual = QString::number(s.**m);
            else if (auto m = std::get_if<bool TSettings::*>(&v.member))
                actual = s.**m ? QStringLiteral("1") : QStringLiteral("0");
            QCOMPARE(actual, expected);
            // What was loaded survives a save and a new load unchanged.
            s.save(store);
            // save has just gone through the same store object. A fresh store now rereads the file
            // into a second TSettings.
            TSettings again;
            again.load(TIniSettingsStore(iniPath(folders)));
            // Five members are compared after the round trip: text with breaks, text with commas,
            // non-ASCII text, the pattern and one integer.
            QCOMPARE(again.RandomPassFormat, s.RandomPassFormat);
            QCOMPARE(again.defaultEmailBody, s.defaultEmailBody);
            QCOMPARE(again.myEmailName, s.myEmailName);
            QCOMPARE(again.webAuthKey, s.webAuthKey);
            QCOMPARE(again.smtpPort, s.smtpPort);
            // Returns after the first match. Leaving the loop without a match means the row names
            // no setting.
            return;
        }
        QFAIL("no such value");
    }

    void windowPlacement_data()
    {
        QTest::addColumn<int>("show");
        QTest::addColumn<int>("stateBefore");
        QTest::addColumn<QString>("expectedState");
        QTest::addColumn<QString>("expectedLeft"); // as stored after the save
        // Stored bounds before the save: left 10; the window now stands at left 300.
        QTest::newRow("normal writes bounds") << int(TWindowPlacement::Show::Normal) << 1 << "0" << "300";
        QTest::newRow("maximised keeps stored bounds") << int(TWindowPlacement::Show::Maximised) << 0 << "1" << "10";
        // A minimised window keeps the state stored before it (0 or 1), and the bounds follow that
        // state: current bounds after a normal window, stored bounds after a maximised one.
        QTest::newRow("minimised after normal") << int(TWindowPlacement::Show::Minimised) << 0 << "0" << "300";
        QTest::newRow("minimised after maximised") << int(TWindowPlacement::Show::Minimised) << 1 << "1" << "10";
    }
    void windowPlacement()
    {
        QFETCH(int, show);
        QFETCH(int, stateBefore);
        QFETCH(QString, expectedState);
        QFETCH(QString, expectedLeft);
        test::TTestFolders folders;
        // A stored left of 10 lets a kept bound be told apart from the window's current 300.
        putRaw(iniPath(folders), QStringLiteral("General"), QStringLiteral("left"), QStringLiteral("10"));
        putRaw(iniPath(folders), QStringLiteral("General"), QStringLiteral("windowState"), QString::number(stateBefore));
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.load(store);
        // The first number after the state is left (300). Only windowState and left are checked
        // afterwards.
        s.save(store, TWindowPlacement { TWindowPlacement::Show(show), 300, 40, 800, 600 });
        QCOMPARE(stored(iniPath(folders), "General", "windowState"), expectedState);
        QCOMPARE(stored(iniPath(folders), "General", "left"), expectedLeft);
    }

    void failedSaveKeepsTheOldFile()
    {
        test::TTestFolders folders;
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.load(store);
        // A first save that succeeds produces the old file, which the failed save must leave
        // untouched.
        s.save(store);
        const QByteArray before = ReadWholeFile(iniPath(folders));

        // A file-size limit makes every write beyond it fail, as a full disk would.
        s.defaultEmailBody = QByteArray(64 * 1024, 'x');
        bool failed = false;
        // A 64 KiB body cannot be written under an 8 KiB limit, so this save fails partway
        // through.
        test::WithFileSizeLimit(8 * 1024, [&] {
            try {
                s.save(store);
            } catch (const TFileError& e) {
                // The save counts as failed only if the error text names the settings file path.
                failed = QString::fromLocal8Bit(e.what()).contains(iniPath(folders));
            }
        });
        QVERIFY(failed);
        // Byte-for-byte equality shows the failed save left the earlier file exactly as it was.
        QCOMPARE(ReadWholeFile(iniPath(folders)), before);
    }

    // A byte that is not UTF-8 stays that byte through load, save and load again: a 3-byte pattern
    // makes a 3-byte password.
    void valuesAreBytes()
    {
        test::TTestFolders folders;
        const QString path = iniPath(folders);
        // The folder is made by hand because the file is written with QFile rather than through
        // the store.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray pattern = "\xff#\xe9";
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::WriteOnly));
        // Written as raw bytes so that the non-UTF-8 bytes reach the disk exactly as given.
        raw.write("[Passwords]\r\nRandomPassFormat=" + pattern + "\r\n[Email]\r\nmyEmailName=Jos\xe9\r\n");
        raw.close();
        TIniSettingsStore store(path);
        TSettings s;
        s.load(store);
        QCOMPARE(s.RandomPassFormat, pattern);
        QCOMPARE(s.myEmailName, QByteArray("Jos\xe9"));
        // '#' stands for one generated character and the two other bytes are copied, so the result
        // is 3 bytes that start and end with the pattern's outer bytes.
        const QByteArray password = GeneratePassword(s.RandomPassFormat);
        QCOMPARE(password.size(), 3);
        QVERIFY(password.startsWith('\xff') && password.endsWith('\xe9'));
        s.save(store);
        // save must write the same raw bytes, not an escaped or re-encoded form.
        QVERIFY(ReadWholeFile(path).contains("RandomPassFormat=" + pattern + "\r\n"));
        TSettings again;
        again.load(TIniSettingsStore(path));
        QCOMPARE(again.RandomPassFormat, pattern);
    }

    // Reading makes nothing on disk: a missing file is an empty store until the first commit.
    void readingMakesNothing()
    {
        test::TTestFolders folders;
        const QString path = iniPath(folders);
        TIniSettingsStore store(path);
        TSettings s;
        s.load(store);
        QCOMPARE(s.RandomPassFormat, QByteArray("aaAa$a#"));
        // After load, not even the cfg folder exists.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
        s.save(store);
        // The first save creates the folder and the file, and the file gets the owner-only mode.
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void oddSettingsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO is refused, not read forever") << "fifo";
        QTest::newRow("folder is refused") << "folder";
        QTest::newRow("link: written through, stays a link") << "link";
    }
    void oddSettingsFiles()
    {
        QFETCH(QString, kind);
        test::TTestFolders folders;
        const QString path = iniPath(folders);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray raw = QFile::encodeName(path);
        // Opening a FIFO for reading waits for a writer, so reading it blindly would hang; the
        // store has to refuse it.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(raw.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        // For the FIFO and folder cases, the store's constructor itself must throw, and the
        // message must carry the path.
        if (kind != "link") {
            try {
                TIniSettingsStore store(path);
                QFAIL("read");
            } catch (const TFileError& e) {
                // The path is compared as encoded bytes, the form the exception text holds.
                QVERIFY2(QByteArray(e.what()).contains(raw), e.what());
            }
            return;
        }
        // In the link case, the real file lives in another folder and the settings path is a
        // symlink to it.
        const QString real = folders.path(QStringLiteral("dotfiles/bramik.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(real).absolutePath()));
        putRaw(real, QStringLiteral("Passwords"), QStringLiteral("RandomPassFormat"), QStringLiteral("##"));
        // QFile::link(target, linkName) makes path a symlink pointing at real.
        QVERIFY(QFile::link(real, path));
        TIniSettingsStore store(path);
        TSettings s;
        s.load(store);
        QCOMPARE(s.RandomPassFormat, QByteArray("##"));
        s.RandomPassFormat = "AA";
        s.save(store);
        // The save must write through the link to the real file. Replacing the link with a new
        // regular file would break this check.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(stored(real, "Passwords", "RandomPassFormat"), QStringLiteral("AA"));
    }

    // Many keys, repeated keys and sections: the last value of a name wins and the file order stays.
    void manyKeys()
    {
        test::TTestFolders folders;
        const QString path = iniPath(folders);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // 20000 keys in section A, then section B, then A again with a new value for k7.
        QByteArray text = "[A]\r\n";
        for (int i = 0; i < 20000; ++i)
            text += "k" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\r\n";
        text += "[B]\r\nx=1\r\n[A]\r\nk7=again\r\n";
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write(text);
        raw.close();
        TIniSettingsStore store(path);
        // value returns a key's raw bytes, or nullopt when the key is absent. The later k7 wins
        // over the first one.
        QCOMPARE(store.value(QStringLiteral("A"), QStringLiteral("k19999")), std::optional<QByteArray>("v19999"));
        QCOMPARE(store.value(QStringLiteral("A"), QStringLiteral("k7")), std::optional<QByteArray>("again"));
        QCOMPARE(store.value(QStringLiteral("B"), QStringLiteral("x")), std::optional<QByteArray>("1"));
        // Keys do not carry over from one section to another.
        QCOMPARE(store.value(QStringLiteral("B"), QStringLiteral("k1")), std::nullopt);
        // A commit with nothing changed still rewrites the file, in normalised form.
        store.commit();
        const QByteArray written = ReadWholeFile(path);
        // The merged A keeps the order in which keys were first seen: k7 stays in its first
        // position but carries its last value, and the second [A] header disappears.
        QVERIFY(written.startsWith("[A]\r\nk0=v0\r\nk1=v1\r\n"));
        QVERIFY(written.contains("k7=again\r\nk8=v8\r\n"));
        // Each section ends with a blank line, and B now comes after the whole of A.
        QVERIFY(written.endsWith("k19999=v19999\r\n\r\n[B]\r\nx=1\r\n\r\n"));
    }
};

// Runs the test slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
