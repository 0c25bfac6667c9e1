#pragma once
// A main window on private folders: its own settings file, data folder and program folder, the
// scripted ask interface, and a record of every address it tried to open.
#include "accounts/Project.h"
#include "base/AppFolders.h"
#include "base/SettingsStore.h"
#include "shell/TfrmMain.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QList>
#include <QUrl>

#include <memory>

namespace bramik::test {

// A window's control by its object name; a missing one ends the test run, naming it.
template <typename T = QWidget>
T* child(QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

inline void clickNext(QObject& window) { QTest::mouseClick(child<QPushButton>(window, "btnNext"), Qt::LeftButton); }

class TMainWindowFixture {
public:
    TMainWindowFixture()
        : store(folders.path(QStringLiteral("settings.ini")))
    {
        appFolders.dataFolder = folders.path(QStringLiteral("data/Bramik/"));
        appFolders.programFolder = qEnvironmentVariable("BRAMIK_PROGRAM_DIR") + QLatin1Char('/');
        QDir().mkpath(appFolders.dataFolder);
        settings.load(store);
        // No update check leaves the machine unless a test points it at a local server.
        settings.checkForUpdates = false;
        settings.makerWebSite = "http://127.0.0.1:9";
    }

    TfrmMain& make()
    {
        window = std::make_unique<TfrmMain>(settings, store, ask, appFolders);
        window->setUrlOpener([this](const QUrl& url) { opened.append(url); });
        return *window;
    }

    // A project file at path with one account per user name (enabled unless listed in disabled) and
    // every site setting but the URL filled in.
    static void writeProject(const QString& path, const QList<QByteArray>& userNames,
                             const QList<QByteArray>& disabled = {})
    {
        TProject project;
        for (const QByteArray& name : userNames) {
            TUser u;
            u.setUserName(name);
            u.setPassword("pw-" + name);
            u.enabled = !disabled.contains(name);
            project.users.Append(u);
        }
        project.site[TSiteSettings::ResourceName] = "Club";
        project.site[TSiteSettings::FtpServer] = "ftp.example.com";
        project.site[TSiteSettings::FtpUserName] = "me";
        project.site[TSiteSettings::FtpPassword] = "secret";
        project.site[TSiteSettings::FtpPath] = "/members/";
        project.site[TSiteSettings::FullHostPath] = "/home/club/";
        project.SaveProject(path);
    }

    static QList<QByteArray> userNames(const TUserList& users)
    {
        QList<QByteArray> names;
        for (int i = 0; i < users.Count(); ++i)
            names.append(users.Item(i).userName());
        return names;
    }

    static QList<QByteArray> userNamesIn(const QString& path)
    {
        TProject project;
        project.OpenProject(path);
        return userNames(project.users);
    }

    TTestFolders folders;
    TIniSettingsStore store;
    TSettings settings;
    TScriptedAsk ask;
    TAppFolders appFolders;
    QList<QUrl> opened;
    std::unique_ptr<TfrmMain> window;
};

} // namespace bramik::test
