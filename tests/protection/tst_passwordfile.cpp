/*
 * Tests for writing the web server's password file. WritePasswordFile replaces any existing file
 * with one "name:hash\r\n" line per enabled account, in list order. It returns the names it had to
 * leave out and leaves the file readable by everyone. PasswordFileText gives the same text without
 * writing, and must match DesHash applied to each account. With the MD5 flag the whole list goes
 * to a maker object instead, and a file that cannot be written raises TFileError carrying its
 * path.
 */
#include "accounts/TUserList.h"
#include "protection/DESCrypt.h"
#include "protection/PasswordFile.h"
#include "base/SafeFileWriter.h"
#include "support/TestFolders.h"

#include <QTest>

#include <sys/stat.h>

using namespace bramik;

namespace {
// One account written as literals, so a test row can list its accounts inline.
struct Row {
    const char* name;
    const char* password;
    bool enabled;
};

// Keeps the given order, which matters here: the output follows list order and the first enabled
// holder of a name wins.
TUserList listOf(std::initializer_list<Row> rows)
{
    TUserList list;
    for (const Row& r : rows) {
        TUser u;
        u.setUserName(r.name);
        u.setPassword(r.password);
        u.enabled = r.enabled;
        list.Append(u);
    }
    return list;
}

// Stands in for the MD5 tool by recording what WritePasswordFile hands over, so the test can check
// the hand-off without writing any file.
class RecordingMaker : public TMD5PasswordFileMaker {
public:
    QString target;
    // Stays -1 while MakePasswordFile has not been called.
    int accounts = -1;
    void MakePasswordFile(const TUserList& users, const QString& path) override
    {
        target = path;
        // Counts every account, disabled ones included; the test expects 2 for one enabled and one
        // disabled account, so the maker receives the unfiltered list.
        accounts = users.Count();
    }
};
}

// Needed so TUserList can be used as a QTest data column.
Q_DECLARE_METATYPE(TUserList)

class TestPasswordFile : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<TUserList>("users");
        QTest::addColumn<QByteArray>("expected");
        // The names WritePasswordFile reports as skipped, in the order it meets them.
        QTest::addColumn<QByteArrayList>("leftOut");
        QTest::newRow("no accounts") << TUserList() << QByteArray() << QByteArrayList();
        // Disabled accounts give no line and are not reported as skipped either.
        QTest::newRow("only disabled accounts") << listOf({ { "a", "x", false }, { "b", "y", false } }) << QByteArray()
                                                << QByteArrayList();
        // Not sorted: zed comes before amy, and the disabled "off" is dropped without a report.
        QTest::newRow("enabled and disabled in list order")
            << listOf({ { "zed", "secret", true }, { "off", "secret", false }, { "amy", "A", true } })
            << QByteArray("zed:JqtOFvveuwOS.\r\namy:Jq.KhixXXlxQ6\r\n") << QByteArrayList();
        // An empty password leaves nothing after the colon instead of a hash.
        QTest::newRow("empty password") << listOf({ { "nopass", "", true } }) << QByteArray("nopass:\r\n")
                                        << QByteArrayList();
        // The web server takes the first line of a name: later ones could never log in.
        QTest::newRow("same name twice: only the first") << listOf({ { "dup", "secret", true }, { "dup", "A", true } })
                                                         << QByteArray("dup:JqtOFvveuwOS.\r\n") << QByteArrayList { "dup" };
        // A disabled account does not claim its name, so the later enabled "dup" is written and
        // nothing is reported.
        QTest::newRow("a disabled first holder leaves the name free")
            << listOf({ { "dup", "A", false }, { "dup", "secret", true } }) << QByteArray("dup:JqtOFvveuwOS.\r\n")
            << QByteArrayList();
        // The duplicate check is case-sensitive.
        QTest::newRow("names differing in letter case both written")
            << listOf({ { "dup", "secret", true }, { "Dup", "secret", true } })
            << QByteArray("dup:JqtOFvveuwOS.\r\nDup:JqtOFvveuwOS.\r\n") << QByteArrayList();
        // The web server splits the line at the first colon.
        QTest::newRow("colon left out") << listOf({ { "a:b", "secret", true }, { "ok", "secret", true } })
                                        << QByteArray("ok:JqtOFvveuwOS.\r\n") << QByteArrayList { "a:b" };
        QTest::newRow("spaces unchanged") << listOf({ { "a b", "secret", true } }) << QByteArray("a b:JqtOFvveuwOS.\r\n")
                                          << QByteArrayList();
        // Only enabled names with CR or LF are reported; the disabled "off\n" is already dropped
        // for being disabled.
        QTest::newRow("line breaks in names are left out")
            << listOf({ { "bad\nname", "secret", true }, { "ok", "secret", true }, { "cr\rname", "x", true },
                        { "off\n", "x", false } })
            << QByteArray("ok:JqtOFvveuwOS.\r\n") << QByteArrayList { "bad\nname", "cr\rname" };
    }
    void lines()
    {
        QFETCH(TUserList, users);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArrayList, leftOut);
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("~htpasswd.tmp"));
        // Starting from a non-empty file shows that the old content is replaced, not appended to,
        // even when the expected result is empty.
        WriteFileSafely(path, "old content that must go\r\n", FileAccess::Shared);
        const QList<QByteArray> skipped = WritePasswordFile(users, path);
        QCOMPARE(ReadWholeFile(path), expected);
        QCOMPARE(skipped, leftOut);
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        // The 0777 mask keeps only the permission bits and drops the file-type bits of st_mode.
        QCOMPARE(st.st_mode & 0777, mode_t(0644)); // the web server must be able to read it
    }

    // The expected text is built one account at a time with DesHash, so PasswordFileText must give
    // exactly those bytes, in list order, for a long list.
    void manyAccountsHashOnEveryCoreInOrder()
    {
        TUserList users;
        QByteArray expected;
        for (int i = 0; i < 9000; ++i) {
            TUser u;
            u.setUserName("user" + QByteArray::number(i));
            // i = 0, 1000, …, 8000 get an empty password. Of these, 0, 3000 and 6000 are also
            // disabled.
            u.setPassword(i % 1000 == 0 ? QByteArray() : "pw" + QByteArray::number(i * 7919));
            // Every third account (i = 0, 3, 6, …) is disabled, so 6000 lines are expected.
            u.enabled = i % 3 != 0;
            users.Append(u);
            if (u.enabled)
                expected += u.userName() + ':' + DesHash(u.password()) + "\r\n";
        }
        QCOMPARE(PasswordFileText(users), expected);
    }

    void md5GoesToTheTool()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("~htpasswd.tmp"));
        const TUserList users = listOf({ { "a", "x", true }, { "b", "y", false } });
        RecordingMaker maker;
        WritePasswordFile(users, path, true, &maker);
        QCOMPARE(maker.target, path);
        QCOMPARE(maker.accounts, 2);
        QVERIFY(!QFile::exists(path)); // no crypt(3) file is written on the way
        // Asking for MD5 without a maker throws instead of falling back to crypt(3).
        QVERIFY_THROWS_EXCEPTION(TNoMD5Maker, WritePasswordFile(users, path, true, nullptr));
    }

    void unwritableTargetNamesTheFile()
    {
        test::TTestFolders folders;
        // Parent folders are not created, so the write must fail.
        const QString path = folders.path(QStringLiteral("missing/folder/.htpasswd"));
        try {
            WritePasswordFile(listOf({ { "a", "x", true } }), path);
            QFAIL("writing into a missing folder succeeded");
        } catch (const TFileError& e) {
            // The error carries the full path that was asked for.
            QCOMPARE(e.fileName(), path);
        }
    }
};

QTEST_GUILESS_MAIN(TestPasswordFile)
#include "tst_passwordfile.moc"
