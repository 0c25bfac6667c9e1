#pragma once
// TProject: the one current project (accounts, site settings, file name, modified flag) and the
// operations that save it to and read it from its project file.
#include "accounts/ProjectFile.h"
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/FileIdentity.h"

#include <QObject>
#include <QString>

namespace bramik {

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

    // Writes the project to path and reloads it, so that the list again holds only the accounts.
    // On failure (TFileError naming the file) the previous file, the accounts and the flags are
    // exactly as they were.
    void SaveProject(const QString& path);
    // Reads the project at path in place of the current one. On failure (TFileError naming the
    // file) nothing has changed.
    void OpenProject(const QString& path);
    // True when the project's file was changed, replaced or removed by another program since this
    // project last read or saved it; a save then asks before it overwrites. False while untitled.
    bool changedOnDisk() const;

signals:
    void displayNameChanged(const QString& name); // the window shows it in its title
    void statusChanged(const QString& text); // the first panel of the status bar

private:
    void showAsRead(const QString& path);

    std::optional<TFileIdentity> m_identity; // of the file as last read or saved
};

} // namespace bramik
