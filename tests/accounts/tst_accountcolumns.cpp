// Searching and sorting the account list by the grid's columns, without widgets.
#include "accounts/AccountColumns.h"

#include <QTest>

using namespace bramik;

namespace {

struct Row {
    const char* name;
    const char* password;
    const char* realName;
    const char* email;
    bool enabled;
    double created;
};

// Five accounts whose columns each sort differently from list order.
TUserList fixture()
{
    // By user name ignoring case the order is alice, Bob, carol, Danny, dave; by created it runs
    // from Danny (45000) up to Bob (45004); Bob and dave are the only disabled accounts.
    const Row rows[] = {
        { "carol", "zeta", "Carol Wu", "c@example.org", true, 45002.5 },
        { "Bob", "Alpha", "", "bob@example.org", false, 45004.0 },
        { "alice", "mid", "Alice Anner", "ALICE@example.org", true, 45001.0 },
        { "dave", "Beta", "dave d", "", false, 45003.0 },
        { "Danny", "", "Dan Ann", "dan@example.org", true, 45000.0 },
    };
    TUserList list;
    for (const Row& r : rows) {
        TUser u;
        u.setUserName(r.name);
        u.setPassword(r.password);
        u.setRealName(r.realName);
        u.setEmail(r.email);
        u.enabled = r.enabled;
        u.created = r.created;
        list.Append(u);
    }
    return list;
}

// The user names in list order, for comparing against each expected ordering.
QByteArrayList names(const TUserList& list)
{
    QByteArrayList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Item(i).userName();
    return out;
}

// The account indexes of a search result, in result order.
QList<int> indexes(const TSearchList& found)
{
    QList<int> out;
    for (const TSearchRecord& r : found)
        out << r.index;
    return out;
}

} // namespace

class TestAccountColumns : public QObject {
    Q_OBJECT
private slots:
    // UpperAZ raises only the bytes a to z; digits, signs and every byte above 0x7F pass through,
    // which is why the two-byte letter in the second row stays while the ASCII letters after it
    // are raised.
    void upperCasingTouchesOnlyAToZ_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("upper");
        QTest::newRow("letters, digits, signs") << QByteArray("aZ9-_.q@x") << QByteArray("AZ9-_.Q@X");
        QTest::newRow("accented letters stay") << QByteArray("\xC3\xA4sa") << QByteArray("\xC3\xA4SA");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void upperCasingTouchesOnlyAToZ()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, upper);
        QCOMPARE(UpperAZ(text), upper);
    }

    void columnFilter_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QList<int>>("found");
        // Matching is a substring test that ignores case for A to Z: "aN" occurs only in Danny
        // (index 4), and "A" is in every name but Bob's, giving 0, 2, 3, 4.
        QTest::newRow("username fragment, any case") << int(ColUsername) << QByteArray("aN") << QList<int> { 4 };
        QTest::newRow("username single letter") << int(ColUsername) << QByteArray("A") << QList<int> { 0, 2, 3, 4 };
        // "zeta" and "Beta" both contain "eta"; in the next row the space must match too, and only
        // "Dan Ann" has "n A".
        QTest::newRow("password") << int(ColPassword) << QByteArray("ETA") << QList<int> { 0, 3 };
        QTest::newRow("real name across the space") << int(ColRealName) << QByteArray("n a") << QList<int> { 4 };
        QTest::newRow("email upper in data") << int(ColEmail) << QByteArray("alice@") << QList<int> { 2 };
        QTest::newRow("empty filter finds all") << int(ColEmail) << QByteArray() << QList<int> { 0, 1, 2, 3, 4 };
        QTest::newRow("no match") << int(ColUsername) << QByteArray("zz") << QList<int> {};
        QTest::newRow("longer than any name") << int(ColUsername) << QByteArray("alice-and-more") << QList<int> {};
        // The account and created columns give no text to search, so a non-empty filter finds
        // nothing there, while an empty one still finds every account.
        QTest::newRow("account column matches nothing") << int(ColAccount) << QByteArray("on") << QList<int> {};
        QTest::newRow("created column matches nothing") << int(ColCreated) << QByteArray("2") << QList<int> {};
        QTest::newRow("account column, empty filter") << int(ColAccount) << QByteArray() << QList<int> { 0, 1, 2, 3, 4 };
    }
    void columnFilter()
    {
        QFETCH(int, column);
        QFETCH(QByteArray, filter);
        QFETCH(QList<int>, found);
        QCOMPARE(indexes(FilterAccounts(fixture(), column, filter)), found);
    }

    void nonAsciiLettersCompareExactly()
    {
        TUserList list;
        for (const char* n : { "J\xC3\xBCrgen", "J\xC3\x9CRGEN" }) {
            TUser u;
            u.setUserName(n);
            list.Append(u);
        }
        // Only ASCII letters are folded: the lowercase two-byte letter matches just the first
        // name, and "j" followed by the uppercase form matches just the second, so the j is folded
        // but the other letter is not.
        QCOMPARE(indexes(FilterAccounts(list, ColUsername, "\xC3\xBC")), QList<int> { 0 });
        QCOMPARE(indexes(FilterAccounts(list, ColUsername, "j\xC3\x9C")), QList<int> { 1 });
    }

    // Each row clicks the headers in turn and expects the user names in the resulting order.
    void headerClicksSort_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("sortKey");
        QTest::addColumn<QByteArrayList>("order");
        // NextSortKey returns the column for a new column and negates the key on a repeated click,
        // so clicks 1, 1, 1 give 1, -1, 1.
        QTest::newRow("Username A to Z, case ignored") << QList<int> { 1 } << 1
                                                       << QByteArrayList { "alice", "Bob", "carol", "Danny", "dave" };
        QTest::newRow("Username again: Z to A") << QList<int> { 1, 1 } << -1
                                                << QByteArrayList { "dave", "Danny", "carol", "Bob", "alice" };
        QTest::newRow("third click: A to Z again") << QList<int> { 1, 1, 1 } << 1
                                                   << QByteArrayList { "alice", "Bob", "carol", "Danny", "dave" };
        // Text columns sort ignoring case with the empty text first: Danny's empty password, then
        // Alpha, Beta, mid, zeta.
        QTest::newRow("Password") << QList<int> { 2 } << 2
                                  << QByteArrayList { "Danny", "Bob", "dave", "alice", "carol" };
        QTest::newRow("Real Name, empty first") << QList<int> { 3 } << 3
                                                << QByteArrayList { "Bob", "alice", "carol", "Danny", "dave" };
        QTest::newRow("Email") << QList<int> { 4 } << 4
                               << QByteArrayList { "dave", "alice", "Bob", "carol", "Danny" };
        // Created sorts newest first on the first click, 45004 (Bob) down to 45000 (Danny); key -5
        // reverses it.
        QTest::newRow("Created: newest first") << QList<int> { 5 } << 5
                                               << QByteArrayList { "Bob", "dave", "carol", "alice", "Danny" };
        QTest::newRow("Created twice: oldest first") << QList<int> { 5, 5 } << -5
                                                     << QByteArrayList { "Danny", "alice", "carol", "dave", "Bob" };
        // Account puts disabled before enabled and keeps list order inside each group (Bob before
        // dave, carol before alice before Danny); the key stays 0 on a second click, so the order
        // is not reversed.
        QTest::newRow("Account: disabled first") << QList<int> { 0 } << 0
                                                 << QByteArrayList { "Bob", "dave", "carol", "alice", "Danny" };
        QTest::newRow("Account twice: still disabled first") << QList<int> { 0, 0 } << 0
                                                             << QByteArrayList { "Bob", "dave", "carol", "alice", "Danny" };
        // Clicking another column resets the direction, so coming back to Username starts again at
        // A to Z.
        QTest::newRow("another column, then back") << QList<int> { 1, 2, 1 } << 1
                                                   << QByteArrayList { "alice", "Bob", "carol", "Danny", "dave" };
    }
    void headerClicksSort()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, sortKey);
        QFETCH(QByteArrayList, order);
        TUserList list = fixture();
        // Each sort works on the order the previous one left, as repeated header clicks would.
        int key = 0;
        for (int column : clicks) {
            key = NextSortKey(key, column);
            SortAccounts(list, key);
        }
        QCOMPARE(key, sortKey);
        QCOMPARE(names(list), order);
        // Sorting reorders the accounts without setting the list's modified flag.
        QVERIFY(!list.modified);
    }

    void searchRowsMapToAccounts()
    {
        const TUserList list = fixture();
        TAccountSearch search;
        // Outside search mode a row is its account index: row 3 is account 3, and row 5, past the
        // last of five, maps to -1.
        QCOMPARE(search.rowCount(list), 5);
        QCOMPARE(search.accountIndex(list, 3), 3);
        QCOMPARE(search.accountIndex(list, 5), -1);

        // Filtering "a" by user name shows accounts 0, 2, 3 and 4, so row 1 is alice at index 2
        // and rowOf maps back; Bob has no row and row 4 is past the four shown.
        search.setFilterText(ColUsername, "a");
        search.filter(list, ColUsername);
        QVERIFY(search.searchMode());
        QCOMPARE(search.rowCount(list), 4);
        QCOMPARE(search.accountIndex(list, 1), 2);
        QCOMPARE(search.rowOf(list, 2), 1);
        QCOMPARE(search.rowOf(list, 1), -1); // Bob is not shown
        QCOMPARE(search.accountIndex(list, 4), -1);

        // end leaves search mode and also forgets the result and the typed filter text.
        search.end();
        QVERIFY(!search.searchMode());
        QVERIFY(search.list().empty());
        QVERIFY(search.filterText(ColUsername).isEmpty());
        QCOMPARE(search.rowCount(list), 5);
    }

    // After the list changes under a search result, the last column's filter runs again.
    void searchFollowsTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArrayList>("shown");
        // The username filter "A" first shows carol, alice, dave and Danny; each change then
        // reruns it on the altered list, so deleting the hidden Bob keeps all four and the new
        // list bo, zara shows only zara.
        QTest::newRow("a shown account deleted") << "delete alice" << QByteArrayList { "carol", "dave", "Danny" };
        QTest::newRow("a hidden account deleted") << "delete Bob" << QByteArrayList { "carol", "alice", "dave", "Danny" };
        QTest::newRow("list cleared") << "clear" << QByteArrayList {};
        QTest::newRow("list sorted") << "sort" << QByteArrayList { "alice", "carol", "Danny", "dave" };
        QTest::newRow("another project") << "replace" << QByteArrayList { "zara" };
    }
    void searchFollowsTheList()
    {
        QFETCH(QString, change);
        QFETCH(QByteArrayList, shown);
        TUserList list = fixture();
        TAccountSearch search;
        // Had this password filter been applied, no row would be shown; the expected rows prove
        // follow reruns only the username filter passed to the last filter call.
        search.setFilterText(ColPassword, "zz"); // a filter typed earlier in another column
        search.setFilterText(ColUsername, "A");
        search.filter(list, ColUsername);
        if (change == "delete alice")
            list.Delete(2);
        else if (change == "delete Bob")
            list.Delete(1);
        else if (change == "clear")
            list.Clear();
        else if (change == "sort")
            SortAccounts(list, ColUsername);
        else {
            TUser zara, bo;
            zara.setUserName("zara");
            bo.setUserName("bo");
            list.ReplaceAll({ bo, zara });
        }
        search.follow(list);
        QVERIFY(search.searchMode());
        QByteArrayList seen;
        for (int row = 0; row < search.rowCount(list); ++row) {
            const int index = search.accountIndex(list, row);
            // Every row must map to a valid index of the changed list, not to one left over from
            // before the change.
            QVERIFY(index >= 0 && index < list.Count());
            seen << list.Item(index).userName();
        }
        QCOMPARE(seen, shown);
    }

    void followOutsideSearchModeChangesNothing()
    {
        TUserList list = fixture();
        TAccountSearch search;
        // Typing a filter without calling filter starts no search, and follow does not start one
        // either.
        search.setFilterText(ColUsername, "zz");
        search.follow(list);
        QVERIFY(!search.searchMode());
        QCOMPARE(search.rowCount(list), 5);
    }
};

QTEST_GUILESS_MAIN(TestAccountColumns)
#include "tst_accountcolumns.moc"
