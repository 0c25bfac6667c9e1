// Work handed to the model thread: it runs there and its outcome comes back to the caller; closing
// lets every waiting caller go at once, and work dropped that way never runs afterwards.
#include "remote/ModelThread.h"
#include "remote/RemoteRequest.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace bramik;

class TstModelThread : public QObject {
    Q_OBJECT
private slots:
    void runsOnTheOwnerThread_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("returns") << false;
        QTest::newRow("throws") << true;
    }
    void runsOnTheOwnerThread()
    {
        QFETCH(bool, throws);
        TModelThread model;
        QThread* ranOn = nullptr;
        auto caller = std::async(std::launch::async, [&] {
            try {
                model.run([&] {
                    ranOn = QThread::currentThread();
                    if (throws)
                        throw std::runtime_error("refused");
                });
            } catch (const std::runtime_error& e) {
                return QByteArray(e.what());
            }
            return QByteArray("ok");
        });
        while (caller.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(1);
        QCOMPARE(caller.get(), throws ? QByteArray("refused") : QByteArray("ok"));
        QCOMPARE(ranOn, QThread::currentThread());
    }

    // The owner stops without running its events (as a window stopping the server does): the
    // waiting caller is let go with an error, and the dropped work does not run later.
    void closeReleasesWaitersAndDropsTheirWork()
    {
        TModelThread model;
        std::atomic<bool> ran { false };
        std::atomic<bool> started { false };
        auto caller = std::async(std::launch::async, [&] {
            started = true;
            try {
                model.run([&] { ran = true; });
            } catch (const TRemoteError& e) {
                return QByteArray(e.what());
            }
            return QByteArray("ran");
        });
        while (!started)
            QThread::msleep(1);
        QThread::msleep(50); // the caller is waiting now
        model.close();
        QCOMPARE(caller.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(caller.get(), QByteArray("The server is stopping."));
        QTest::qWait(20);
        QVERIFY(!ran);
        // Closed: a later caller is refused at once.
        auto refused = std::async(std::launch::async, [&] { model.run([&] { ran = true; }); });
        QCOMPARE(refused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QVERIFY_THROWS_EXCEPTION(TRemoteError, refused.get());
        QTest::qWait(20);
        QVERIFY(!ran);

        model.reopen();
        auto again = std::async(std::launch::async, [&] { model.run([&] { ran = true; }); });
        while (again.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(1);
        again.get();
        QVERIFY(ran);
    }

    // While the owner holds the model (a dialog edits an account by its index), work waits: it runs
    // once the hold ends, or, past the wait limit, never, and its caller hears why.
    void holdDefersWork_data()
    {
        QTest::addColumn<int>("releaseAfterMs");
        QTest::addColumn<QByteArray>("outcome");
        QTest::newRow("released in time") << 150 << QByteArray("ran");
        QTest::newRow("held past the limit") << -1 << QByteArray("The program is busy; please try again.");
    }
    void holdDefersWork()
    {
        QFETCH(int, releaseAfterMs);
        QFETCH(QByteArray, outcome);
        TModelThread model;
        bool held = true;
        model.setHold([&] { return held; }, 400);
        std::atomic<bool> ran { false };
        auto caller = std::async(std::launch::async, [&] {
            try {
                model.run([&] { ran = true; });
            } catch (const TRemoteError& e) {
                return QByteArray(e.what());
            }
            return QByteArray("ran");
        });
        QTest::qWait(100);
        QVERIFY(!ran); // held: the events ran, the work did not
        if (releaseAfterMs >= 0) {
            QTest::qWait(releaseAfterMs - 100);
            held = false;
        }
        while (caller.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(1);
        QCOMPARE(caller.get(), outcome);
        held = false;
        QTest::qWait(120); // a dropped job's next look must not run it
        QCOMPARE(bool(ran), outcome == "ran");
    }
};

QTEST_GUILESS_MAIN(TstModelThread)
#include "tst_modelthread.moc"
