#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace bramik;

namespace {
QString iniPath(const test::TTestFolders& folders) { return folders.path(QStringLiteral("cfg/Bramik 1.0.ini")); }

// Writes one raw value the way a user or an older version may have left it.
void putRaw(const QString& path, const QString& section, const QString& name, const QString& value)
{
    TIniSettingsStore raw(path);
    raw.write(section, name, value);
    raw.commit();
}

QString stored(const QString& path, const QString& section, const QString& name)
{
    return TIniSettingsStore(path).read(section, name).value_or(QStringLiteral("<missing>"));
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
}

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void firstRunTakesDefaults()
    {
        test::TTestFolders folders;
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.RandomPassFormat = "changed";
        s.load(store);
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
        s.load(store);
        s.save(store);
        const QByteArray text = ReadWholeFile(iniPath(folders));
        QStringList sections;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith('['))
                sections << QString::fromLatin1(line.trimmed());
        QCOMPARE(sections, QStringList({ "[General]", "[Passwords]", "[Email]", "[Web Server]" }));
        QVERIFY(text.endsWith("\r\n"));
        QCOMPARE(text.count("\r\n"), text.count('\n'));
        for (const TSettings::Value& v : TSettings::values())
            QVERIFY2(stored(iniPath(folders), v.section, v.name) != "<missing>", v.name);
        QCOMPARE(stored(iniPath(folders), "Web Server", "webServerPort"), QStringLiteral("9777"));
        QCOMPARE(stored(iniPath(folders), "General", "left"), QStringLiteral("-1"));
        QCOMPARE(stored(iniPath(folders), "General", "checkForUpdates"), QStringLiteral("1"));
        QCOMPARE(stored(iniPath(folders), "General", "useMD5pass"), QStringLiteral("0"));
        QCOMPARE(stored(iniPath(folders), "Passwords", "RandomPassFormat"), QStringLiteral("aaAa$a#"));
        QVERIFY(text.contains("defaultEmailBody=Hi,\\r\\nThank you for joining _________ !"));
        QCOMPARE(modeOf(iniPath(folders)), mode_t(0600));
        QCOMPARE(modeOf(folders.path(QStringLiteral("cfg"))), mode_t(0700));
    }

    void storedTextsDecode_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the member's value as text after load
        QTest::newRow("non-numeric integer takes default") << "Email" << "smtpPort" << "abc" << "25";
        QTest::newRow("empty integer takes default") << "Web Server" << "webServerPort" << "" << "9777";
        QTest::newRow("negative integer") << "General" << "top" << "-1" << "-1";
        QTest::newRow("integer") << "Email" << "smtpPort" << "587" << "587";
        QTest::newRow("boolean 2 is true") << "Passwords" << "alwaysMakePass" << "2" << "1";
        QTest::newRow("boolean 0 is false") << "Passwords" << "alwaysMakePass" << "0" << "0";
        QTest::newRow("unreadable boolean takes true default") << "General" << "newAccountsOn" << "yes" << "1";
        QTest::newRow("unreadable boolean takes false default") << "General" << "useMD5pass" << "yes" << "0";
        QTest::newRow("empty text stays empty") << "Passwords" << "RandomPassFormat" << "" << "";
        QTest::newRow("text with line breaks") << "Email" << "defaultEmailBody" << "a\r\nb" << "a\r\nb";
        QTest::newRow("text with commas") << "Email" << "myEmailName" << "Doe, Jane" << "Doe, Jane";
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
        putRaw(iniPath(folders), section, name, stored);
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.load(store);
        for (const TSettings::Value& v : TSettings::values()) {
            if (QLatin1String(v.name) != name)
                continue;
            QString actual;
            if (auto m = std::get_if<QByteArray TSettings::*>(&v.member))
                actual = QString::fromUtf8(s.**m);
            else if (auto m = std::get_if<int TSettings::*>(&v.member))
                actual = QString::number(s.**m);
            else if (auto m = std::get_if<bool TSettings::*>(&v.member))
                actual = s.**m ? QStringLiteral("1") : QStringLiteral("0");
            QCOMPARE(actual, expected);
            // What was loaded survives a save and a new load unchanged.
            s.save(store);
            TSettings again;
            again.load(TIniSettingsStore(iniPath(folders)));
            QCOMPARE(again.RandomPassFormat, s.RandomPassFormat);
            QCOMPARE(again.defaultEmailBody, s.defaultEmailBody);
            QCOMPARE(again.myEmailName, s.myEmailName);
            QCOMPARE(again.webAuthKey, s.webAuthKey);
            QCOMPARE(again.smtpPort, s.smtpPort);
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
        putRaw(iniPath(folders), QStringLiteral("General"), QStringLiteral("left"), QStringLiteral("10"));
        putRaw(iniPath(folders), QStringLiteral("General"), QStringLiteral("windowState"), QString::number(stateBefore));
        TIniSettingsStore store(iniPath(folders));
        TSettings s;
        s.load(store);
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
        s.save(store);
        const QByteArray before = ReadWholeFile(iniPath(folders));

        // A file-size limit makes every write beyond it fail, as a full disk would.
        s.defaultEmailBody = QByteArray(64 * 1024, 'x');
        bool failed = false;
        test::WithFileSizeLimit(8 * 1024, [&] {
            try {
                s.save(store);
            } catch (const TFileError& e) {
                failed = QString::fromLocal8Bit(e.what()).contains(iniPath(folders));
            }
        });
        QVERIFY(failed);
        QCOMPARE(ReadWholeFile(iniPath(folders)), before);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
