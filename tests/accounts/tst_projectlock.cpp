// Writers of one project file take turns: the lock waits a bounded time, follows a file replaced
// under it, and a read-change-write holds it throughout, so no writer's accounts are lost.
#include "accounts/Project.h"
#include "accounts/ProjectLock.h"
#include "base/SafeFileWriter.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace bramik;
using namespace std::chrono_literals;

namespace {
TUser account(const QByteArray& name)
{
    TUser u;
    u.setUserName(name);
    u.setPassword("pw");
    u.enabled = true;
    return u;
}

QByteArrayList namesIn(const QString& path)
{
    TProject p;
    p.OpenProject(path);
    QByteArrayList names;
    for (int i = 0; i < p.users.Count(); ++i)
        names << p.users.Item(i).userName();
    return names;
}
}

class TestProjectLock : public QObject {
    Q_OBJECT
private slots:
    void waitingIsBounded()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("busy.bpj"));
        TProject().SaveProject(path);
        std::optional<TProjectLock> held;
        held.emplace(path);
        QVERIFY(held->locked());
        try {
            TProjectLock(path, 300ms);
            QFAIL("a second writer got the lock");
        } catch (const TFileError& e) {
            QCOMPARE(e.fileName(), path);
            QVERIFY2(QByteArray(e.what()).contains("gave up waiting"), e.what());
        }
        // A save waits the same way and changes nothing.
        const QByteArray before = ReadWholeFile(path);
        TProject other;
        other.users.Append(account("late"));
        std::future<void> save = std::async(std::launch::async, [&] { other.SaveProject(path); });
        QCOMPARE(save.wait_for(300ms), std::future_status::timeout);
        QCOMPARE(ReadWholeFile(path), before);
        held.reset(); // let go while the save waits
        save.get();
        QCOMPARE(namesIn(path), QByteArrayList { "late" });
    }

    // A writer that waited on a file that was then replaced must lock the new file, not the old one
    // that no path names any more.
    void lockFollowsAReplacedFile()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("p.bpj"));
        TProject().SaveProject(path);
        auto first = std::make_unique<TProjectLock>(path);
        std::future<TFileIdentity> waiter = std::async(std::launch::async, [&] {
            const TProjectLock second(path);
            return *second.locked();
        });
        QCOMPARE(waiter.wait_for(100ms), std::future_status::timeout);
        const TFileIdentity replaced = WriteFileSafely(path, QByteArray(7 * kRecordSize, '\0'), FileAccess::OwnerOnly);
        first.reset();
        QCOMPARE(waiter.get(), replaced);
    }

    // Threads each adding accounts through UpdateProject: every account is in the file at the end.
    void updatesNeverLoseAccounts()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("shared.bpj"));
        TProject().SaveProject(path);
        constexpr int kWriters = 4, kEach = 15;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                for (int i = 0; i < kEach; ++i) {
                    TProject p;
                    p.UpdateProject(path, [&](TProject& project, const TProjectContents&) {
                        project.users.Append(account("w" + QByteArray::number(w) + "_" + QByteArray::number(i)));
                    });
                }
            });
        for (std::thread& t : writers)
            t.join();
        const QByteArrayList names = namesIn(path);
        QCOMPARE(names.size(), kWriters * kEach);
        QCOMPARE(QSet<QByteArray>(names.begin(), names.end()).size(), kWriters * kEach);
    }

    void failedChangeWritesNothing()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("p.bpj"));
        TProject start;
        start.users.Append(account("kept"));
        start.SaveProject(path);
        const QByteArray before = ReadWholeFile(path);
        TProject p;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.UpdateProject(path, [](TProject& project, const TProjectContents&) {
            project.users.Append(account("half"));
            throw std::runtime_error("refused");
        }));
        QCOMPARE(ReadWholeFile(path), before);
        // The lock was let go: the next writer gets it at once.
        TProjectLock(path, 100ms);
    }

    void saveAsksBeforeOverwritingAnotherProgramsChange_data()
    {
        QTest::addColumn<bool>("otherWrote");
        QTest::newRow("nobody else wrote") << false;
        QTest::newRow("another program added an account") << true;
    }
    void saveAsksBeforeOverwritingAnotherProgramsChange()
    {
        QFETCH(bool, otherWrote);
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("p.bpj"));
        TProject mine;
        mine.users.Append(account("anna"));
        mine.SaveProject(path);
        QCOMPARE(mine.fileIdentity(), FileIdentity(path)); // of the file written, exactly
        if (otherWrote) {
            TProject().UpdateProject(path, [](TProject& theirs, const TProjectContents&) {
                theirs.users.Append(account("bert"));
            });
        }
        QCOMPARE(mine.changedOnDisk(), otherWrote);
        mine.users.Append(account("carl"));
        if (otherWrote) {
            QVERIFY_THROWS_EXCEPTION(TProjectChanged, mine.SaveProject(path, TProject::IfChanged::Refuse));
            QCOMPARE(namesIn(path), QByteArrayList({ "anna", "bert" }));
            mine.SaveProject(path, TProject::IfChanged::Overwrite); // the operator chose to overwrite
            QCOMPARE(namesIn(path), QByteArrayList({ "anna", "carl" }));
        } else {
            mine.SaveProject(path, TProject::IfChanged::Refuse);
            QCOMPARE(namesIn(path), QByteArrayList({ "anna", "carl" }));
        }
        QVERIFY(!mine.changedOnDisk());
        TProject reader;
        reader.OpenProject(path);
        QCOMPARE(reader.fileIdentity(), FileIdentity(path));
    }

    // A save killed half-way leaves its temporary file, every password in clear; the next writer
    // removes it once it holds the lock.
    void nextWriterRemovesLeftovers()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("p.bpj"));
        TProject().SaveProject(path);
        QFile leftover(folders.path(QStringLiteral(".p.bpj.tmp3fz9k1")));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("alice\tsecret");
        leftover.close();
        TProject().UpdateProject(path, [](TProject& p, const TProjectContents&) { p.users.Append(account("z")); });
        QCOMPARE(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "p.bpj" });
    }
};

QTEST_GUILESS_MAIN(TestProjectLock)
#include "tst_projectlock.moc"
