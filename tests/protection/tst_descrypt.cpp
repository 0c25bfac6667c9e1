/*
 * Checks DES crypt(3) hashing with the fixed salt "Jq" through a TDESCrypt object and through the
 * DesHash helper, which must agree. Rows show that only the first eight password bytes count, that
 * a byte's high bit is ignored and that an empty password gives an empty result rather than a
 * hash.
 */
#include "protection/DESCrypt.h"

#include <QTest>

using namespace bramik;

// Expected hashes were computed independently with Python's crypt module (crypt.crypt(pw, "Jq")).
class TestDESCrypt : public QObject {
    Q_OBJECT
private slots:
    void hashes_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("hash");
        QTest::newRow("secret") << QByteArray("secret") << QByteArray("JqtOFvveuwOS.");
        QTest::newRow("one character") << QByteArray("A") << QByteArray("Jq.KhixXXlxQ6");
        QTest::newRow("exactly eight") << QByteArray("abcdefgh") << QByteArray("JqsPokkdj55io");
        // Gives the same hash as the "exactly eight" row because bytes after the eighth are
        // dropped.
        QTest::newRow("more than eight") << QByteArray("abcdefghijk") << QByteArray("JqsPokkdj55io");
        QTest::newRow("mixed case") << QByteArray("Password") << QByteArray("JqNhvgLu6W79Y");
        QTest::newRow("high bit counts as its low seven bits") << QByteArray("\xC1" "bcdefgh") << QByteArray("JqLmX0FNpr0i6");
        // An empty password yields an empty output, not a thirteen-character hash.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void hashes()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, hash);
        TDESCrypt des;
        QCOMPARE(des.Hash(password), hash);
        QCOMPARE(des.Output(), hash);
        // Without setSalt the object uses "Jq".
        QCOMPARE(des.Salt(), QByteArray("Jq"));
        QCOMPARE(DesHash(password), hash);
    }

    void propertiesKeepEightCharacters()
    {
        TDESCrypt des;
        des.setInput("0123456789");
        // Input and salt are both cut to eight characters, but the output starts with only the
        // first two salt characters and equals the plain "Jq" hash, so only those two affect the
        // result.
        des.setSalt("JqExtraSaltText");
        QCOMPARE(des.Input(), QByteArray("01234567"));
        QCOMPARE(des.Salt(), QByteArray("JqExtraS"));
        QVERIFY(des.Encrypt());
        QCOMPARE(des.Output().size(), 13);
        QVERIFY(des.Output().startsWith("Jq"));
        QCOMPARE(des.Output(), DesHash("01234567"));
        des.setInput(QByteArray());
        // Encrypt still reports success on empty input, and the output is left empty.
        QVERIFY(des.Encrypt());
        QCOMPARE(des.Output(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestDESCrypt)
#include "tst_descrypt.moc"
