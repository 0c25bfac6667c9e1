// One program per user: a later start reaches the first, and what a crashed run left behind does not
// stop the next one.
#include "shell/SingleInstance.h"
#include "support/TestFolders.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace bramik;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartActivatesTheFirst()
    {
        test::TTestFolders folders;
        TSingleInstance first(folders.path(QStringLiteral("run")));
        QVERIFY(first.becomePrimary());
        QSignalSpy activations(&first, &TSingleInstance::activationRequested);

        TSingleInstance second(folders.path(QStringLiteral("run")));
        QVERIFY(!second.becomePrimary());
        QVERIFY(second.activatePrimary());
        QTRY_COMPARE(activations.count(), 1);
        QVERIFY(second.activatePrimary()); // and again, for every later start
        QTRY_COMPARE(activations.count(), 2);
    }

    void crashedFirstRunDoesNotBlock()
    {
        test::TTestFolders folders;
        const QString run = folders.path(QStringLiteral("run"));
        // A first run that ends without cleaning up: its lock and its socket stay behind.
        const pid_t child = ::fork();
        if (child == 0) {
            TSingleInstance crashing(run);
            ::_exit(crashing.becomePrimary() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        TSingleInstance probe(run);
        QVERIFY(QFileInfo::exists(probe.lockName()));
        QVERIFY(QFileInfo::exists(probe.socketName()));

        TSingleInstance next(run);
        QVERIFY(next.becomePrimary());
        QSignalSpy activations(&next, &TSingleInstance::activationRequested);
        TSingleInstance later(run);
        QVERIFY(!later.becomePrimary());
        QVERIFY(later.activatePrimary());
        QTRY_COMPARE(activations.count(), 1);
    }

    void unreachableFirstIsReported()
    {
        test::TTestFolders folders;
        TSingleInstance nobody(folders.path(QStringLiteral("run")));
        QVERIFY(!nobody.activatePrimary(300));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
