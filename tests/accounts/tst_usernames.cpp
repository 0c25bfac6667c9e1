// The user name rules every place that makes or renames an account goes by, and the accounts the
// password file leaves out.
#include "accounts/TUserList.h"
#include "accounts/UserNames.h"

#include <QTest>

using namespace bramik;

namespace {
// "name" enabled, "-name" disabled.
TUserList listOf(const QByteArrayList& names)
{
    // Only disabled entries lose their leading '-', so "-bob" becomes a disabled account named
    // bob.
    TUserList users;
    for (const QByteArray& entry : names) {
        TUser u;
        u.enabled = !entry.startsWith('-');
        u.setUserName(u.enabled ? entry : entry.mid(1));
        users.Append(u);
    }
    return users;
}
}

// Table tests for UserNameRefusal, which gives no value for an accepted name and a refusal text
// otherwise, and for LeftOutOfPasswordFile together with LeftOutText.
class TestUserNames : public QObject {
    Q_OBJECT
private slots:
    void refusal_data()
    {
        QTest::addColumn<QByteArrayList>("existing");
        QTest::addColumn<QByteArray>("name");
        // ownIndex is the account being renamed, or -1 for a new account; that account's own name
        // is never counted as taken.
        QTest::addColumn<int>("ownIndex");
        QTest::addColumn<QString>("refusal"); // a piece of the text; empty: accepted

        const QByteArrayList two { "alice", "bob" };
        QTest::newRow("new name") << two << QByteArray("carol") << -1 << QString();
        QTest::newRow("taken") << two << QByteArray("bob") << -1 << QStringLiteral("\"bob\" is taken by another account");
        QTest::newRow("taken by a disabled account") << QByteArrayList { "-bob" } << QByteArray("bob") << -1
                                                     << QStringLiteral("is taken");
        QTest::newRow("letter case counts") << two << QByteArray("Bob") << -1 << QString();
        // A 300-byte name clashes with a stored 255-byte name of the same letter, so names are
        // compared as cut to 255 bytes.
        QTest::newRow("taken once cut to 255 bytes") << QByteArrayList { QByteArray(255, 'x') } << QByteArray(300, 'x')
                                                     << -1 << QStringLiteral("is taken");
        QTest::newRow("rename to another's name") << two << QByteArray("alice") << 1 << QStringLiteral("is taken");
        QTest::newRow("rename keeps its own name") << two << QByteArray("bob") << 1 << QString();
        // Index 0 keeps the name it already has even though index 1 holds the same one, so a list
        // that already has duplicates can still be edited.
        QTest::newRow("an existing duplicate keeps its name") << QByteArrayList { "bob", "bob" } << QByteArray("bob")
                                                              << 0 << QString();
        // The colon rule is likewise not applied when an account keeps its unchanged name, so an
        // old account with a colon can still be saved.
        QTest::newRow("an existing name with a colon is kept") << QByteArrayList { "a:b" } << QByteArray("a:b") << 0
                                                               << QString();
        QTest::newRow("colon") << two << QByteArray("a:b") << -1 << QStringLiteral("cannot contain \":\"");
        QTest::newRow("colon at the end, renaming") << two << QByteArray("bob:") << 1 << QStringLiteral("\":\"");
        QTest::newRow("line feed") << two << QByteArray("ca\nrol") << -1 << QStringLiteral("line break");
        QTest::newRow("carriage return") << two << QByteArray("carol\r") << -1 << QStringLiteral("line break");
        // Only a leading "%" is refused; "100%" further down is accepted.
        QTest::newRow("settings marker") << two << QByteArray("%ftpPassword") << -1
                                         << QStringLiteral("cannot begin with \"%\"");
        QTest::newRow("percent later is fine") << two << QByteArray("100%") << -1 << QString();
    }
    void refusal()
    {
        QFETCH(QByteArrayList, existing);
        QFETCH(QByteArray, name);
        QFETCH(int, ownIndex);
        QFETCH(QString, refusal);
        // The refusal text is checked by substring, so each row needs to give only a piece of the
        // message.
        const std::optional<QString> said = UserNameRefusal(listOf(existing), name, ownIndex);
        QCOMPARE(said.has_value(), !refusal.isEmpty());
        if (said)
            QVERIFY2(said->contains(refusal), qPrintable(*said));
    }

    // Which enabled accounts get no line: the first of a name is written, later ones are not.
    void leftOutOfPasswordFile_data()
    {
        QTest::addColumn<QByteArrayList>("accounts");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("all distinct") << QByteArrayList { "a", "b", "-c" } << QList<int>() << QStringList();
        // Indexes 2 and 3 repeat the enabled name at index 0, so both are left out; amy at index 1
        // is not affected.
        QTest::newRow("second and third of a name")
            << QByteArrayList { "bob", "amy", "bob", "bob" } << QList<int> { 2, 3 }
            << QStringList { "bob (an earlier account has the same name)", "bob (an earlier account has the same name)" };
        // A disabled account claims no name, so the enabled bob at index 1 is the first holder and
        // gets its line.
        QTest::newRow("a disabled first holder does not count")
            << QByteArrayList { "-bob", "bob" } << QList<int>() << QStringList();
        QTest::newRow("a disabled later one is no line anyway") << QByteArrayList { "bob", "-bob" } << QList<int>()
                                                                << QStringList();
        QTest::newRow("letter case counts") << QByteArrayList { "bob", "Bob" } << QList<int>() << QStringList();
        // Line breaks appear escaped as \r\n in the text, so each message stays on one line.
        QTest::newRow("colon and line break")
            << QByteArrayList { "a:b", "ok", "x\r\ny" } << QList<int> { 0, 2 }
            << QStringList { "a:b (the name holds \":\")", "x\\r\\ny (the name holds a line break)" };
        // Both a:b entries are left out for the colon, and neither is reported as a duplicate,
        // because a left-out account does not hold its name.
        QTest::newRow("a left-out name does not hold its name for later")
            << QByteArrayList { "a:b", "a:b" } << QList<int> { 0, 1 }
            << QStringList { "a:b (the name holds \":\")", "a:b (the name holds \":\")" };
        // These bytes are not valid UTF-8, and the expected text shows them decoded as
        // Windows-1252.
        QTest::newRow("not UTF-8, shown as Windows-1252") << QByteArrayList { "M\xFCller", "M\xFCller" } << QList<int> { 1 }
                                                         << QStringList { "M\u00FCller (an earlier account has the same name)" };
    }
    void leftOutOfPasswordFile()
    {
        QFETCH(QByteArrayList, accounts);
        QFETCH(QList<int>, indexes);
        QFETCH(QStringList, texts);
        const TUserList users = listOf(accounts);
        QList<int> gotIndexes;
        QStringList gotTexts;
        for (const TLeftOutAccount& account : LeftOutOfPasswordFile(users)) {
            gotIndexes << account.index;
            gotTexts << LeftOutText(account);
            // Each reported account carries the user name of the list entry at its index.
            QCOMPARE(account.userName, users.Item(account.index).userName());
        }
        QCOMPARE(gotIndexes, indexes);
        QCOMPARE(gotTexts, texts);
    }
};

QTEST_GUILESS_MAIN(TestUserNames)
#include "tst_usernames.moc"
