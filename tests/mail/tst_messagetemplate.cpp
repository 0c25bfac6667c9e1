/*
 * Checks ExpandTemplate, which fills a template's upper-case %...% placeholders from one account
 * of a TUserList. Each row builds a list whose entry 0 is a decoy named "first" and expands entry
 * 1. The last two rows fix the order in which the placeholders are replaced.
 */
#include "accounts/TUserList.h"
#include "mail/MessageTemplate.h"

#include <QTest>

using namespace bramik;

class TestMessageTemplate : public QObject {
    Q_OBJECT
private slots:
    void expand_data()
    {
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("templateText");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all placeholders") << QByteArray("bob") << QByteArray("n") << true
                                          << QByteArray("%USERNAME%/%PASSWORD%/%REALNAME%/%EMAIL%/%NOTES%/%ACCOUNTSTATUS%")
                                          << QByteArray("bob/pw/Bob B/b@example.com/n/Enabled");
        // Placeholders match case-sensitively, so "%username%" stays as written.
        QTest::newRow("lower case is plain text") << QByteArray("bob") << QByteArray() << true
                                                  << QByteArray("%username% %USERNAME%") << QByteArray("%username% bob");
        QTest::newRow("repeated placeholder") << QByteArray("bob") << QByteArray() << true
                                              << QByteArray("%USERNAME%,%USERNAME%") << QByteArray("bob,bob");
        QTest::newRow("empty notes leave the text around") << QByteArray("bob") << QByteArray() << true
                                                           << QByteArray("[%NOTES%]") << QByteArray("[]");
        QTest::newRow("disabled account") << QByteArray("bob") << QByteArray() << false
                                          << QByteArray("%ACCOUNTSTATUS%") << QByteArray("Disabled");
        QTest::newRow("no placeholders") << QByteArray("bob") << QByteArray() << true
                                         << QByteArray("Hi,\r\nthere") << QByteArray("Hi,\r\nthere");
        // The user name contains %PASSWORD%: after %USERNAME% is replaced, the later %PASSWORD%
        // pass replaces that too, so "u%PASSWORD%" ends as "upw".
        QTest::newRow("earlier value is scanned by later rows") << QByteArray("u%PASSWORD%") << QByteArray() << true
                                                               << QByteArray("%USERNAME%") << QByteArray("upw");
        // The notes hold %USERNAME%, inserted only after the %USERNAME% pass, so it stays literal.
        QTest::newRow("later value is not scanned by earlier rows") << QByteArray("bob") << QByteArray("%USERNAME%")
                                                                   << true << QByteArray("%NOTES%")
                                                                   << QByteArray("%USERNAME%");
    }
    void expand()
    {
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, notes);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, templateText);
        QFETCH(QByteArray, expected);
        TUserList users;
        // The decoy at index 0 makes a wrong index show up as "first" in the output.
        TUser other;
        other.setUserName("first");
        users.Append(other);
        TUser u;
        u.setUserName(userName);
        u.setPassword("pw");
        u.setRealName("Bob B");
        u.setEmail("b@example.com");
        u.setNotes(notes);
        u.enabled = enabled;
        users.Append(u);
        QCOMPARE(ExpandTemplate(templateText, users, 1), expected);
    }
};

QTEST_GUILESS_MAIN(TestMessageTemplate)
#include "tst_messagetemplate.moc"
