/*
 * Tests of the account model without widgets: TUser texts cut at 255 bytes, lookup by name in
 * TUserList, deleting, sorting and clearing a list, conversion between QDateTime and day numbers,
 * and copying site settings between a page and a project. Each test builds its own data, so none
 * depends on another.
 */
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"

#include <QTest>

using namespace bramik;

class TestAccountModel : public QObject {
    Q_OBJECT
private slots:
    void textsAreCutTo255_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("user name") << int(TUser::UserName);
        QTest::newRow("password") << int(TUser::Password);
        QTest::newRow("notes") << int(TUser::Notes);
    }
    void textsAreCutTo255()
    {
        QFETCH(int, field);
        TUser u;
        u.setText(TUser::Field(field), QByteArray(300, 'x'));
        QCOMPARE(u.text(TUser::Field(field)), QByteArray(255, 'x'));
        // A two-byte character that would straddle the limit goes whole.
        u.setText(TUser::Field(field), QByteArray(254, 'y') + "\xC3\xA9");
        // 254 plain bytes plus a two-byte character would make 256, one over the limit, so the
        // character is dropped rather than split.
        QCOMPARE(u.text(TUser::Field(field)), QByteArray(254, 'y'));
    }

    void findByNameTakesTheLast_data()
    {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArray>("wanted");
        QTest::addColumn<int>("index");
        QTest::newRow("empty list") << QByteArrayList() << QByteArray("a") << -1;
        QTest::newRow("single") << QByteArrayList { "a", "b" } << QByteArray("b") << 1;
        QTest::newRow("duplicates: the later one") << QByteArrayList { "dup", "x", "dup", "y" } << QByteArray("dup") << 2;
        QTest::newRow("letter case counts") << QByteArrayList { "Alice" } << QByteArray("alice") << -1;
        QTest::newRow("no partial match") << QByteArrayList { "alice" } << QByteArray("ali") << -1;
    }
    void findByNameTakesTheLast()
    {
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArray, wanted);
        QFETCH(int, index);
        TUserList list;
        for (const QByteArray& n : names) {
            TUser u;
            u.setUserName(n);
            // Each password is the account's index, so the found account's password shows which
            // duplicate was returned: for "dup" at 0 and 2 it must be "2".
            u.setPassword(QByteArray::number(list.Count()));
            list.Append(u);
        }
        // IndexOfName and FindByName must agree: an exact, case-sensitive match with the later
        // entry winning, or -1 and null when there is none.
        QCOMPARE(list.IndexOfName(wanted), index);
        TUser* found = list.FindByName(wanted);
        QCOMPARE(found != nullptr, index >= 0);
        if (found)
            QCOMPARE(found->password(), QByteArray::number(index));
    }

    void listOperations()
    {
        TUserList list;
        for (const char* n : { "c", "a", "b" }) {
            TUser u;
            u.setUserName(n);
            list.Append(u);
        }
        list.fileName = QStringLiteral("/p.bpj");
        list.modified = true;
        // Deleting index 0 removes "c", so "a" moves to the front; the descending comparator later
        // puts "b" first.
        list.Delete(0);
        QCOMPARE(list.Item(0).userName(), QByteArray("a"));
        QCOMPARE(list.Count(), 2);
        list.Sort([](const TUser& x, const TUser& y) { return x.userName() > y.userName(); });
        QCOMPARE(list.Item(0).userName(), QByteArray("b"));
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.fileName, QStringLiteral("/p.bpj")); // Clear leaves file name and flag
        QVERIFY(list.modified);
    }

    void dayNumbers_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<double>("days");
        // Day numbers count days from 1899-12-30 with the time of day as the fraction: noon on
        // 2000-01-01 is 36526 days plus 0.5.
        QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
        QTest::newRow("noon of 2000-01-01") << QDateTime(QDate(2000, 1, 1), QTime(12, 0)) << 36526.5;
        // Before the epoch the fraction carries the day's sign, so 06:00 on the day before gives
        // -1.25 rather than -0.75.
        QTest::newRow("before the epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    }
    void dayNumbers()
    {
        QFETCH(QDateTime, time);
        QFETCH(double, days);
        QCOMPARE(ToDayNumber(time), days);
        QCOMPARE(FromDayNumber(days), time);
    }

    void dayNumbersThatNameNoDate()
    {
        // NaN, infinity and numbers too large to be a date all give an invalid QDateTime.
        QVERIFY(!FromDayNumber(std::numeric_limits<double>::quiet_NaN()).isValid());
        QVERIFY(!FromDayNumber(std::numeric_limits<double>::infinity()).isValid());
        QVERIFY(!FromDayNumber(1e300).isValid());
    }

    void siteSettingsMoveBetweenPageAndProject()
    {
        // A page whose fields are an array indexed by key, so the test can set what TakeFromPage
        // reads and read what ShowOnPage writes.
        struct Page : TSiteSettingsPage {
            std::array<QByteArray, TSiteSettings::KeyCount> fields;
            QByteArray fieldText(TSiteSettings::Key k) const override { return fields[k]; }
            void setFieldText(TSiteSettings::Key k, const QByteArray& t) override { fields[k] = t; }
        } page;
        // The page starts with each key's new-page text, which TakeFromPage copies into the
        // project settings; ShowOnPage later writes every key back, including the untouched
        // password text.
        for (int k = 0; k < TSiteSettings::KeyCount; ++k)
            page.fields[k] = TSiteSettings::NewPageText(TSiteSettings::Key(k));
        TSiteSettings site;
        site.TakeFromPage(page);
        QCOMPARE(site[TSiteSettings::ResourceName], QByteArray("My Protected Resource"));
        QCOMPARE(site[TSiteSettings::FtpPath], QByteArray("/httpdocs/dev/protected/"));
        site[TSiteSettings::FtpUserName] = "someone";
        site.ShowOnPage(page);
        QCOMPARE(page.fields[TSiteSettings::FtpUserName], QByteArray("someone"));
        QCOMPARE(page.fields[TSiteSettings::FtpPassword], QByteArray("(password here)"));
    }
};

QTEST_GUILESS_MAIN(TestAccountModel)
#include "tst_accountmodel.moc"
