/*
 * Converts the open project to and from its file. Every read goes through takeContents and every
 * save through saveHoldingLock, which runs only while a TProjectLock is held. Both paths end in
 * showAsRead, which records the file name and the identity of the file just read or written. Later
 * saves compare that identity with the one the lock finds.
 */
#include "accounts/Project.h"

#include "accounts/ProjectFile.h"
#include "accounts/ProjectLock.h"
#include "base/Trace.h"

#include <QFileInfo>

namespace bramik {

TProjectChanged::TProjectChanged(const QString& fileName)
    : TFileError(fileName, QStringLiteral("the file was changed by another program since it was read"))
{
}

TProject::TProject(QObject* parent)
    : QObject(parent)
{
}

QString TProject::DisplayName(const QString& fileName)
{
    // The untitled marker is not a real file name, so it shows no name at all.
    if (fileName == kUntitled)
        return {};
    const QString name = QFileInfo(fileName).fileName();
    // A name of four characters or fewer gives an empty name; "report.abc" gives "report".
    return name.size() > 4 ? name.chopped(4) : QString();
}

void TProject::SaveProject(const QString& path, IfChanged ifChanged)
{
    const TProjectLock lock(path);
    // The identity is compared under the lock, so no other writer can act between the check and
    // the write. A path that names no file yet leaves locked() empty, so a project that had read
    // its file also refuses when that file is gone.
    if (ifChanged == IfChanged::Refuse && path == users.fileName && lock.locked() != m_identity)
        throw TProjectChanged(path);
    saveHoldingLock(path);
}

void TProject::saveHoldingLock(const QString& path)
{
    // One time stamp serves every settings record written by this save.
    const double savedAt = Now();
    trace(QStringLiteral("Saving ") + path);
    const TFileIdentity written = WriteProjectFile(path, users, site, savedAt);

    // Reload: the state a read of the file just written gives, without decoding it again: the
    // accounts without any "%" name, and each setting as stored (cut to 255 bytes).
    trace(QStringLiteral("Reading ") + path);
    // Dropping "%" names makes the list match a fresh read, where the reader turns such records
    // into settings or skips them.
    users.RemoveIf([](const TUser& u) { return u.userName().startsWith('%'); });
    for (int k = 0; k < TSiteSettings::KeyCount; ++k)
        site[TSiteSettings::Key(k)] = CutText(site[TSiteSettings::Key(k)]);
    // This runs only after the write succeeded, so a failed write leaves the accounts, settings
    // and flags untouched.
    showAsRead(path, written);
    emit statusChanged(QStringLiteral("Project ") + QFileInfo(path).fileName() + QStringLiteral(" saved "));
}

void TProject::OpenProject(const QString& path)
{
    trace(QStringLiteral("Reading ") + path);
    // No lock is taken here: a save replaces the file whole, so the read sees either the old file
    // or the new one.
    takeContents(ReadProjectFile(path), path);
    emit statusChanged(QStringLiteral("Now Editing ") + QFileInfo(path).fileName());
}

void TProject::UpdateProject(const QString& path,
                             const std::function<void(TProject&, const TProjectContents& read)>& change)
{
    const TProjectLock lock(path);
    trace(QStringLiteral("Reading ") + path);
    TProjectContents contents = ReadProjectFile(path);
    takeContents(std::move(contents), path);
    // change runs after the file's contents have replaced the project, so it works on what was
    // read. If it throws, saveHoldingLock is never reached.
    change(*this, contents);
    saveHoldingLock(path);
}

void TProject::ChangeAndSave(const std::function<void(TProject&)>& change)
{
    const QString path = users.fileName;
    const TProjectLock lock(path);
    // This check runs before change, so a refused save alters neither memory nor disk.
    if (lock.locked() != m_identity)
        throw TProjectChanged(path);
    change(*this);
    saveHoldingLock(path);
}

void TProject::takeContents(TProjectContents&& contents, const QString& path)
{
    users.ReplaceAll(std::move(contents.accounts));
    site = contents.site;
    showAsRead(path, contents.identity);
}

void TProject::showAsRead(const QString& path, const TFileIdentity& identity)
{
    // The page may take this as typing and set the modified flag. That is why the flag is cleared
    // below, after the page is filled.
    if (page)
        site.ShowOnPage(*page);
    users.fileName = path;
    users.modified = false;
    m_identity = identity;
    emit displayNameChanged(displayName());
}

bool TProject::changedOnDisk() const
{
    if (users.fileName == kUntitled)
        return false;
    // The file's current identity is compared with the one recorded by showAsRead. Any
    // replacement, removal or rewrite makes them differ.
    return FileIdentity(users.fileName) != m_identity;
}

} // namespace bramik
