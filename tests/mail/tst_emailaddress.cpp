/*
 * Table-driven tests for the mail helpers: address syntax checking, finding the account that owns
 * an address, rounding a progress percentage, and choosing the recipients of a mailing. Each _data
 * slot supplies the rows for the slot of the same name. The account lists are built inside the
 * test slots with account(), so every row sees the same accounts in the same order.
 */
#include "accounts/TUserList.h"
#include "mail/Mailing.h"
#include "mail/PasswordMail.h"

#include <QTest>

using namespace bramik;

namespace {
// Sets only name, email and enabled, which is all the helpers under test look at here.
TUser account(const QByteArray& name, const QByteArray& email, bool enabled)
{
    TUser u;
    u.setUserName(name);
    u.setEmail(email);
    u.enabled = enabled;
    return u;
}
}

class TestEmailAddress : public QObject {
    Q_OBJECT
private slots:
    void checkEmailAddress_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Accepted forms include quoted local parts, an escaped quote inside quotes, doubled
        // hyphens inside a label and bytes above 127.
        QTest::newRow("one-letter local part") << QByteArray("a@b.cd") << true;
        QTest::newRow("dotted local part") << QByteArray("first.last@example.com") << true;
        QTest::newRow("quoted local part") << QByteArray("\"john doe\"@example.com") << true;
        QTest::newRow("quoted with escaped quote") << QByteArray("\"a\\\"b\"@example.com") << true;
        QTest::newRow("hyphens inside a label") << QByteArray("x@my--host.example.org") << true;
        QTest::newRow("digits after the first letter") << QByteArray("x@h2o.example") << true;
        QTest::newRow("8-bit atom characters") << QByteArray("zoë@example.com") << true;
        // Refused forms include a one-label domain, a label that starts with a digit, a trailing
        // dot or hyphen, and any CR, LF or DEL byte, even inside quotes.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one-label domain") << QByteArray("a@localhost") << false;
        QTest::newRow("local part starts with a dot") << QByteArray(".a@example.com") << false;
        QTest::newRow("local part ends with a dot") << QByteArray("a.@example.com") << false;
        QTest::newRow("two dots in the domain") << QByteArray("a@example..com") << false;
        QTest::newRow("label starts with a digit") << QByteArray("a@1example.com") << false;
        QTest::newRow("domain ends with a hyphen") << QByteArray("a@example.com-") << false;
        QTest::newRow("domain ends with a dot") << QByteArray("a@example.com.") << false;
        QTest::newRow("no at sign") << QByteArray("example.com") << false;
        QTest::newRow("two at signs") << QByteArray("a@b@example.com") << false;
        QTest::newRow("space in atom") << QByteArray("a b@example.com") << false;
        QTest::newRow("carriage return in quotes") << QByteArray("\"a\rb\"@example.com") << false;
        QTest::newRow("line feed after the domain") << QByteArray("a@example.com\n") << false;
        QTest::newRow("unterminated quote") << QByteArray("\"abc@example.com") << false;
        QTest::newRow("DEL character") << QByteArray("a\x7f@example.com") << false;
    }
    void checkEmailAddress()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(CheckEmailAddress(text), accepted);
    }

    void findAccountByEmail_data()
    {
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<int>("index");
        // Indices refer to the list built in findAccountByEmail; the disabled third account still
        // matches, and matching ignores letter case.
        QTest::newRow("exact") << QByteArray("carol@example.com") << 2;
        QTest::newRow("letter case differs") << QByteArray("BOB@Example.COM") << 1;
        // The first owner wins under case-insensitive matching, so the shared address gives 0
        // although its exact-case copy sits at 5.
        QTest::newRow("first of two owners") << QByteArray("shared@example.com") << 0;
        // Case folding reaches beyond ASCII, so the upper-case accented letter matches its
        // lower-case form.
        QTest::newRow("non-ASCII letter case") << QByteArray("ZOË@example.com") << 3;
        QTest::newRow("unknown") << QByteArray("dave@example.com") << -1;
        // An empty query gives 4, the index of the account whose stored address is empty.
        QTest::newRow("empty asks for nothing") << QByteArray() << 4;
    }
    void findAccountByEmail()
    {
        QFETCH(QByteArray, asked);
        QFETCH(int, index);
        TUserList users;
        users.Append(account("alice", "Shared@example.com", true));
        users.Append(account("bob", "bob@example.com", true));
        users.Append(account("carol", "carol@example.com", false));
        users.Append(account("zoe", "zoë@example.com", true));
        users.Append(account("nomail", "", true));
        users.Append(account("alice2", "shared@example.com", true));
        QCOMPARE(FindAccountByEmail(users, asked), index);
    }

    void progressPercent_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("percent");
        // done × 100 / total is rounded to the nearest integer, with ties going to the even
        // neighbour: 1 of 3 is 33.3 → 33, 2 of 3 is 66.7 → 67.
        QTest::newRow("1 of 3") << 1 << 3 << 33;
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("half goes to even, down") << 1 << 8 << 12;  // 12.5
        QTest::newRow("half goes to even, up") << 3 << 8 << 38;    // 37.5
        QTest::newRow("1 of 200 is a half") << 1 << 200 << 0;     // 0.5
        QTest::newRow("3 of 200") << 3 << 200 << 2;               // 1.5
        QTest::newRow("all") << 7 << 7 << 100;
    }
    void progressPercent()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(int, percent);
        QCOMPARE(ProgressPercent(done, total), percent);
    }

    void collectRecipients_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArrayList>("names");
        // Accounts without an address are kept by every choice; Enabled keeps the third account
        // although its address is empty.
        QTest::newRow("all, without mail too") << int(TRecipientChoice::All) << 0 << QByteArrayList{"a", "b", "c", "d"};
        QTest::newRow("enabled") << int(TRecipientChoice::Enabled) << 0 << QByteArrayList{"a", "c"};
        QTest::newRow("disabled") << int(TRecipientChoice::Disabled) << 0 << QByteArrayList{"b", "d"};
        QTest::newRow("selected") << int(TRecipientChoice::Selected) << 2 << QByteArrayList{"c"};
        // With Selected, only the given index is taken, and an index past the end gives an empty
        // list.
        QTest::newRow("selected outside the list") << int(TRecipientChoice::Selected) << 4 << QByteArrayList{};
    }
    void collectRecipients()
    {
        QFETCH(int, choice);
        QFETCH(int, selected);
        QFETCH(QByteArrayList, names);
        TUserList users;
        users.Append(account("a", "a@example.com", true));
        users.Append(account("b", "b@example.com", false));
        users.Append(account("c", "", true));
        users.Append(account("d", "d@example.com", false));
        QByteArrayList got;
        for (const TUser& u : CollectRecipients(users, TRecipientChoice(choice), selected))
            got << u.userName();
        QCOMPARE(got, names);
    }
};

QTEST_GUILESS_MAIN(TestEmailAddress)
#include "tst_emailaddress.moc"
