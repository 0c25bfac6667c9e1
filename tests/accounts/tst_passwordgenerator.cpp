/*
 * Checks GeneratePassword, which turns a pattern into a password by mapping each pattern byte to a
 * character class or copying it literally, drawing from a random source that can be passed in.
 * Rows test the shape with the default source, a fixed draw pins the exact mapping, and failing or
 * out-of-range sources pin the fallback output.
 */
#include "accounts/PasswordGenerator.h"

#include <QRegularExpression>
#include <QTest>

using namespace bramik;

namespace {
// The 15 symbols a '$' may produce, in the order the digest test relies on: index 14 gives '='.
const QByteArray kSymbols = "~!@#$%^&*()_+-=";
}

class TestPasswordGenerator : public QObject {
    Q_OBJECT
private slots:
    void shapeFollowsThePattern_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QString>("shape"); // a regular expression the password must match whole
        QTest::newRow("default") << QByteArray("aaAa$a#") << R"([a-z]{2}[A-Z][a-z][~!@#$%^&*()_+\-=][a-z][0-9])";
        QTest::newRow("literals keep their places") << QByteArray("x-##") << R"(x-[0-9]{2})";
        QTest::newRow("symbols only") << QByteArray("$$$$$$$$") << R"([~!@#$%^&*()_+\-=]{8})";
        QTest::newRow("b is any letter, B is itself") << QByteArray("bbbbB") << R"([A-Za-z]{4}B)";
        QTest::newRow("empty pattern") << QByteArray() << R"()";
    }
    void shapeFollowsThePattern()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QString, shape);
        const QRegularExpression whole(QRegularExpression::anchoredPattern(shape));
        // Each call draws fresh values, so one matching run would prove little.
        for (int i = 0; i < 50; ++i) {
            const QByteArray password = GeneratePassword(pattern);
            QCOMPARE(password.size(), pattern.size());
            QVERIFY2(whole.match(QString::fromLatin1(password)).hasMatch(), password.constData());
        }
    }

    void everyClassMemberCanAppear()
    {
        QSet<char> seen;
        // Ten '$' per call over 400 calls gives 4000 symbol draws; '$' yields only members of
        // kSymbols, so a count of 15 means every member appeared.
        for (int i = 0; i < 400; ++i)
            for (char c : GeneratePassword("$$$$$$$$$$"))
                seen.insert(c);
        QCOMPARE(seen.size(), kSymbols.size());
        QVERIFY(GeneratePassword("bbbbbbbbbbbbbbbb") != GeneratePassword("bbbbbbbbbbbbbbbb"));
    }

    // The digest bytes come from an independent HMAC-SHA1 computation (Python's hmac module):
    // key "0.123456789012345", message "vellum" gives a first byte of 74.
    void drawMapsThroughTheDigest_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a: 74 mod 26 = 22") << QByteArray("a") << QByteArray("w");
        QTest::newRow("A: 74 mod 26 = 22") << QByteArray("A") << QByteArray("W");
        QTest::newRow("b: 74 mod 52 = 22") << QByteArray("b") << QByteArray("W");
        QTest::newRow("#: 74 mod 10 = 4") << QByteArray("#") << QByteArray("4");
        QTest::newRow("$: 74 mod 15 = 14") << QByteArray("$") << QByteArray("=");
    }
    void drawMapsThroughTheDigest()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, expected);
        // A fixed draw fixes the digest, so each index is the first digest byte modulo the class
        // size; 'b' giving 'W' for 22 shows its class puts capitals before small letters.
        QCOMPARE(GeneratePassword(pattern, [] { return std::optional<double>(0.123456789012345); }), expected);
    }

    void failedDrawsTakeTheFallbacks()
    {
        const TRandomSource broken = [] { return std::optional<double>(); };
        // The expected text is one byte shorter than the pattern, so on failed draws one class
        // yields no character while '-' is still copied.
        QCOMPARE(GeneratePassword("#aAb$-", broken), QByteArray("0gXp-"));
        const TRandomSource outOfRange = [] { return std::optional<double>(1.0); };
        // A draw of exactly 1.0 gives the same 'g' as a failed draw does for 'a'.
        QCOMPARE(GeneratePassword("a", outOfRange), QByteArray("g"));
    }
};

QTEST_GUILESS_MAIN(TestPasswordGenerator)
#include "tst_passwordgenerator.moc"
