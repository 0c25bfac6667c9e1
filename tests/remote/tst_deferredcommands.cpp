// The deferred command slot: delays, latest wins, the publish chain and the hand-over from other
// threads.
#include "remote/DeferredCommands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

using namespace bramik;

class TstDeferredCommands : public QObject {
    Q_OBJECT
private slots:
    void delays_data();
    void delays();
    void latestWins();
    void refreshThenPublish();
    void rearmingKeepsCountdown();
    void armedFromAnotherThread();

private:
    struct World {
        QTemporaryDir dir;
        // The fixture's temporary folder with a trailing slash is the slot's data folder;
        // refreshThenPublish looks for ftpresults.txt directly inside it.
        TDeferredCommands commands { dir.path() + QStringLiteral("/") };
        QByteArrayList ran;
        World()
        {
            // Each callback appends its name to ran, so a test can check which commands ran and in
            // what order. The publish callback returns two log lines, and refreshThenPublish
            // expects them in ftpresults.txt.
            commands.refreshView = [this] { ran << "refresh"; };
            commands.saveAndUpload = [this] {
                ran << "publish";
                return QByteArrayList { "Connected.", "Success!" };
            };
        }
    };
};

void TstDeferredCommands::delays_data()
{
    // Row "right after start" passes -1, so no first Arm is made and the 100 ms default interval
    // applies.
    QTest::addColumn<int>("firstInterval"); // -1: none given
    QTest::addColumn<int>("expectedMs");
    QTest::newRow("right after start") << -1 << 100;
    QTest::newRow("after a long interval was set") << 1000 << 1000;
}

void TstDeferredCommands::delays()
{
    QFETCH(int, firstInterval);
    QFETCH(int, expectedMs);
    World w;
    QSignalSpy ran(&w.commands, &TDeferredCommands::commandRan);
    // Arming once with the long interval and waiting for that run sets the interval. The Arm below
    // passes no interval, so it must reuse the 1000 ms.
    if (firstInterval > 0) {
        w.commands.Arm(kCmdRefresh, firstInterval);
        QVERIFY(ran.wait(3000));
    }
    QElapsedTimer clock;
    clock.start();
    w.commands.Arm(kCmdRefresh); // interval unchanged
    QVERIFY(w.commands.isArmed());
    QVERIFY(ran.wait(3000));
    // The run may come at most 5 ms early and up to 400 ms late, to allow for timer and scheduling
    // slack.
    QVERIFY2(clock.elapsed() >= expectedMs - 5 && clock.elapsed() < expectedMs + 400,
             QByteArray::number(clock.elapsed()).constData());
    QVERIFY(!w.commands.isArmed());
    // The slot keeps its last command.
    QCOMPARE(w.commands.pendingCommand(), QByteArray(kCmdRefresh));
}

void TstDeferredCommands::latestWins()
{
    World w;
    QSignalSpy ran(&w.commands, &TDeferredCommands::commandRan);
    w.commands.Arm(kCmdSaveAndUpload, 200);
    // Re-arming before the 200 ms run replaces the pending publish with a refresh, so only
    // "refresh" runs.
    w.commands.Arm(kCmdRefresh);
    QVERIFY(ran.wait(2000));
    // This waits well past the first 200 ms interval, so a publish still pending would have run by
    // now.
    QTest::qWait(400);
    QCOMPARE(w.ran, QByteArrayList { "refresh" });
    // No publish ran, so nothing wrote the results file.
    QVERIFY(!QFile::exists(w.dir.filePath("ftpresults.txt")));
}

void TstDeferredCommands::refreshThenPublish()
{
    World w;
    QSignalSpy ran(&w.commands, &TDeferredCommands::commandRan);
    // The combined command runs in two steps: refresh fires and leaves the slot armed, then a
    // second commandRan reports the publish.
    w.commands.Arm(kCmdRefreshAndPublish);
    QVERIFY(ran.wait(2000));
    QCOMPARE(w.ran, QByteArrayList { "refresh" });
    QVERIFY(w.commands.isArmed());
    QVERIFY(ran.wait(2000));
    QCOMPARE(w.ran, (QByteArrayList { "refresh", "publish" }));
    QFile results(w.dir.filePath("ftpresults.txt"));
    QVERIFY(results.open(QIODevice::ReadOnly));
    // Each line returned by saveAndUpload is written followed by CRLF.
    QCOMPARE(results.readAll(), QByteArray("Connected.\r\nSuccess!\r\n"));
}

void TstDeferredCommands::rearmingKeepsCountdown()
{
    World w;
    QSignalSpy ran(&w.commands, &TDeferredCommands::commandRan);
    QElapsedTimer clock;
    clock.start();
    w.commands.Arm(kCmdRefresh, 1000);
    QTest::qWait(500);
    // The countdown started at 0 goes on: the run comes near 1000 ms. Restarting it here would put
    // the run at about 1500 ms or later.
    w.commands.Arm(kCmdRefresh); // same interval: the countdown goes on
    QVERIFY(ran.wait(3000));
    QVERIFY2(clock.elapsed() < 1400, QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(ran.size(), 1);
}

void TstDeferredCommands::armedFromAnotherThread()
{
    World w;
    QThread* runsOn = nullptr;
    w.commands.refreshView = [&] { runsOn = QThread::currentThread(); };
    QSignalSpy ran(&w.commands, &TDeferredCommands::commandRan);
    // The Arm comes from a plain std::thread. The callback must still run on the test's own
    // thread, and the interval given there must be kept.
    std::thread worker([&] { w.commands.Arm(kCmdRefresh, 150); });
    worker.join();
    QVERIFY(ran.wait(2000));
    QCOMPARE(runsOn, QThread::currentThread());
    QCOMPARE(w.commands.interval(), 150);
}

QTEST_GUILESS_MAIN(TstDeferredCommands)
#include "tst_deferredcommands.moc"
