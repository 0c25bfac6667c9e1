// The safe writer against the file it replaces: links stay links, existing files keep their mode
// and group, new files get the mode their kind asks for, and what is not a regular file is refused.
#include "base/SafeFileWriter.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace bramik;

namespace {
// Follows links. If stat fails, the mode is zeroed so that any mode comparison fails.
struct stat statOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// lstat examines the link itself, not the file it points to.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The mode is set by chmod after writing, so it is exact and not reduced by the umask.
bool put(const QString& path, const QByteArray& data, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size()
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A group that is not the writer's own, so that keeping it shows; root may give a file any group.
gid_t otherGroup() { return ::getegid() == 0 ? 33 : ::getegid(); }
}

class TestSafeFileWriter : public QObject {
    Q_OBJECT
private slots:
    void modesAndGroups_data()
    {
        QTest::addColumn<QString>("existing"); // "" for a new file, else "mode" in octal
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        // For a new file the kind and the umask decide. Owner-only files are 0600 even under umask
        // 0. Shared files are 0644 less the umask, for example 0644 & ~027 = 0640 and 0644 & ~077
        // = 0600.
        QTest::newRow("new owner-only file, umask 022") << "" << false << 022 << 0600;
        QTest::newRow("new owner-only file, umask 0") << "" << false << 0 << 0600;
        QTest::newRow("new shared file, umask 022") << "" << true << 022 << 0644;
        QTest::newRow("new shared file, umask 027") << "" << true << 027 << 0640;
        QTest::newRow("new shared file, umask 077") << "" << true << 077 << 0600;
        // An existing file keeps its mode whatever kind is asked for and whatever the umask is.
        QTest::newRow("shared 0660 project keeps mode and group") << "660" << false << 077 << 0660;
        QTest::newRow("0640 password file keeps mode and group") << "640" << true << 022 << 0640;
        QTest::newRow("0604 stays, the umask does not matter") << "604" << true << 077 << 0604;
    }
    void modesAndGroups()
    {
        QFETCH(QString, existing);
        QFETCH(bool, shared);
        QFETCH(int, umask);
        QFETCH(int, mode);
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("file"));
        gid_t group = ::getegid();
        // An existing file is first given a group other than the writer's, so the check below
        // shows that the group was carried over.
        if (!existing.isEmpty()) {
            QVERIFY(put(path, "old", mode_t(existing.toInt(nullptr, 8))));
            group = otherGroup();
            QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(-1), group), 0);
        }
        // The umask belongs to the whole process, so it is changed only around the write and
        // restored at once.
        const mode_t old = ::umask(mode_t(umask));
        const TFileIdentity written = WriteFileSafely(path, "new", shared ? FileAccess::Shared : FileAccess::OwnerOnly);
        ::umask(old);
        const struct stat st = statOf(path);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(st.st_gid, group);
        QCOMPARE(ReadWholeFile(path), QByteArray("new"));
        // The returned identity matches the file now standing at the path.
        QVERIFY(FileIdentity(path) == written);
    }

    void linksStayLinks_data()
    {
        QTest::addColumn<QString>("link");   // the link's text
        QTest::addColumn<QString>("target"); // the file that must get the content, from the folder
        // {folder} is replaced with the absolute folder path before the link is made.
        QTest::newRow("absolute link") << "{folder}/real" << "real";
        QTest::newRow("relative link into a subfolder") << "sub/real" << "sub/real";
        // hop is itself a link to real, so the writer must follow the chain to its end.
        QTest::newRow("link to a link") << "hop" << "real";
        // sub/made does not exist yet; the writer creates it as a new owner-only file, which the
        // check below expects at 0600.
        QTest::newRow("dangling link: its target is made") << "sub/made" << "sub/made";
    }
    // The link stays a link, the file it points to gets the content and keeps its mode, and the
    // temporary file was made beside that file (nothing is left in either folder).
    void linksStayLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        test::TTestFolders folders;
        const QString folder = folders.path(QStringLiteral("f"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(put(folder + QStringLiteral("/real"), "old", 0640));
        QVERIFY(put(folder + QStringLiteral("/sub/real"), "old", 0640));
        QVERIFY(QFile::link(QStringLiteral("real"), folder + QStringLiteral("/hop")));
        const QString path = folder + QStringLiteral("/project");
        QCOMPARE(::symlink(QFile::encodeName(QString(link).replace(QStringLiteral("{folder}"), folder)).constData(),
                           QFile::encodeName(path).constData()),
                 0);
        // Taken once the link exists, so an unchanged list afterwards shows the link was not
        // replaced and no temporary file was left.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        WriteFileSafely(path, "new", FileAccess::OwnerOnly);
        QVERIFY(isLink(path));
        QCOMPARE(ReadWholeFile(folder + u'/' + target), QByteArray("new"));
        QCOMPARE(int(statOf(folder + u'/' + target).st_mode & 07777), target.endsWith(QStringLiteral("made")) ? 0600 : 0640);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        // sub holds real, plus the newly made file in the dangling case; any other file would be a
        // leftover temporary file.
        QCOMPARE(QDir(folder + QStringLiteral("/sub")).entryList(QDir::Files | QDir::Hidden).size(),
                 target.endsWith(QStringLiteral("made")) ? 2 : 1);
    }

    void notRegularFilesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("device") << "device";
        QTest::newRow("link to a FIFO") << "link";
    }
    // Refused at once by the writer and by the reader: a FIFO would otherwise block the reader and
    // be replaced by the writer.
    void notRegularFilesRefused()
    {
        QFETCH(QString, kind);
        test::TTestFolders folders;
        QString path = folders.path(QStringLiteral("p"));
        const QByteArray raw = QFile::encodeName(path);
        // The FIFO made at p also serves the link case, where l points to it; the device case uses
        // /dev/null instead.
        if (kind == "fifo" || kind == "link")
            QCOMPARE(::mkfifo(raw.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            path = QStringLiteral("/dev/null");
        if (kind == "link") {
            path = folders.path(QStringLiteral("l"));
            QVERIFY(QFile::link(QStringLiteral("p"), path));
        }
        // Each kind is tried with both the writer and the reader, and each must throw a TFileError
        // that names the path.
        for (const bool write : { true, false }) {
            try {
                if (write)
                    WriteFileSafely(path, "x", FileAccess::OwnerOnly);
                else
                    ReadWholeFile(path);
                QFAIL("not refused");
            } catch (const TFileError& e) {
                QVERIFY2(QByteArray(e.what()).contains(QFile::encodeName(path)), e.what());
                // For a folder the reader's message is not pinned, so the wording is checked only
                // for the writer and for the other kinds.
                if (kind != "folder" || write)
                    QVERIFY2(QByteArray(e.what()).contains("not a regular file"), e.what());
            }
        }
        // A refused write must leave no temporary file in the folder.
        const QStringList all = QDir(folders.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        QVERIFY2(all.filter(QStringLiteral(".tmp")).isEmpty(), qPrintable(all.join(u' ')));
    }

    // Only leftovers named after this target are removed, here the ones with letters and digits
    // after ".site.bpj.tmp". The hyphenated ".site.bpj.tmp-notes" and the other project's leftover
    // are kept.
    void leftoversOfTheSameTargetOnly()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("site.bpj"));
        QVERIFY(put(path, "project", 0600));
        QVERIFY(put(folders.path(QStringLiteral(".site.bpj.tmp1k2j3h")), "alice:secret", 0600));
        QVERIFY(put(folders.path(QStringLiteral(".site.bpj.tmpzz")), "bob:secret", 0600));
        QVERIFY(put(folders.path(QStringLiteral(".other.bpj.tmp1k2j3h")), "other", 0600));
        QVERIFY(put(folders.path(QStringLiteral(".site.bpj.tmp-notes")), "mine", 0600));
        RemoveLeftoverTemporaryFiles(path);
        QCOMPARE(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({ ".other.bpj.tmp1k2j3h", ".site.bpj.tmp-notes", "site.bpj" }));
    }
};

QTEST_GUILESS_MAIN(TestSafeFileWriter)
#include "tst_safefilewriter.moc"
