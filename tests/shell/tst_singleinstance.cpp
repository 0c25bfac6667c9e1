// One program per user: a later start reaches the first, and what a crashed run left behind does not
// stop the next one.
#include "shell/SingleInstance.h"
#include "support/TestFolders.h"

#include <QLocalServer>
#include <QProcess>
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

    // The programs themselves: a second start with a project argument ends at once and leaves the
    // first running.
    void secondProgramEndsAndFirstRuns()
    {
        test::TTestFolders folders;
        const QString runtime = folders.path(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // The runtime folder is taken only when it is its owner's alone.
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString program = qEnvironmentVariable("BRAMIK_PROGRAM_DIR") + QStringLiteral("/bramik");

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        TSingleInstance probe(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe.socketName()), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, { folders.path(QStringLiteral("some.bpj")) });
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(5000));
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
