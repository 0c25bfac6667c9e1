#pragma once
// TProject: the one current project (accounts, site settings, file name, modified flag) and the
// operations that save it to and read it from its project file.
#include "accounts/ProjectFile.h"
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/FileIdentity.h"

#include "base/SafeFileWriter.h"

#include <QObject>
#include <QString>

#include <functional>

namespace bramik {

// A save that found the project's file changed by another program since this project read it.
class TProjectChanged : public TFileError {
public:
    explicit TProjectChanged(const QString& fileName);
};

class TProject : public QObject {
    Q_OBJECT
public:
    explicit TProject(QObject* parent = nullptr);

    TUserList users;
    TSiteSettings site;
    // The page that shows the site settings after a read; none for the command-line tool.
    TSiteSettingsPage* page = nullptr;

    // The file name without folder and without its last four characters; empty while untitled.
    static QString DisplayName(const QString& fileName);
    QString displayName() const { return DisplayName(users.fileName); }

    enum class IfChanged { Overwrite, Refuse };
    // Writes the project to path, holding the project's lock (TProjectLock), and reloads it, so that
    // the list again holds only the accounts. On failure (TFileError naming the file) the previous
    // file, the accounts and the flags are exactly as they were. With IfChanged::Refuse, a save to
    // the project's own file that finds it changed by another program since it was read (checked
    // under the lock) throws TProjectChanged and writes nothing: the caller asks the operator
    // whether to overwrite, reload or cancel.
    void SaveProject(const QString& path, IfChanged ifChanged = IfChanged::Overwrite);
    // Reads path, lets change alter the project and saves it back, holding the project's lock from
    // before the read until after the write, so that concurrent writers never lose each other's
    // changes. change sees the project as read (read tells about the file; its accounts have moved
    // into the project). When change throws, nothing is written and the project holds what was read.
    // Throws TFileError naming the file.
    void UpdateProject(const QString& path, const std::function<void(TProject&, const TProjectContents& read)>& change);
    // Lets change alter the project as it is in memory and saves it to its own file, holding the
    // project's lock from before the check until after the write. When that file was changed by
    // another program since this project last read or saved it, throws TProjectChanged before
    // change runs: nothing changes, in memory or on disk. When change throws, nothing is written.
    // Throws TFileError naming the file; the project must not be untitled.
    void ChangeAndSave(const std::function<void(TProject&)>& change);
    // Reads the project at path in place of the current one. On failure (TFileError naming the
    // file) nothing has changed.
    void OpenProject(const QString& path);
    // True when the project's file was changed, replaced or removed by another program since this
    // project last read or saved it; a save then asks before it overwrites. False while untitled.
    bool changedOnDisk() const;
    // The identity of the project's file as this project last read or wrote it; nothing while
    // untitled.
    const std::optional<TFileIdentity>& fileIdentity() const { return m_identity; }

signals:
    void displayNameChanged(const QString& name); // the window shows it in its title
    void statusChanged(const QString& text); // the first panel of the status bar

private:
    void saveHoldingLock(const QString& path);
    void takeContents(TProjectContents&& contents, const QString& path);
    void showAsRead(const QString& path, const TFileIdentity& identity);

    std::optional<TFileIdentity> m_identity; // of the file as last read or saved
};

} // namespace bramik
