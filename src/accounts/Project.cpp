#include "accounts/Project.h"

#include "accounts/ProjectFile.h"
#include "base/Trace.h"

#include <QFileInfo>

namespace bramik {

TProject::TProject(QObject* parent)
    : QObject(parent)
{
}

QString TProject::DisplayName(const QString& fileName)
{
    if (fileName == kUntitled)
        return {};
    const QString name = QFileInfo(fileName).fileName();
    return name.size() > 4 ? name.chopped(4) : QString();
}

void TProject::SaveProject(const QString& path)
{
    const double savedAt = Now();
    trace(QStringLiteral("Saving ") + path);
    WriteProjectFile(path, users, site, savedAt);

    // Reload: the state a read of the file just written gives, without decoding it again: the
    // accounts without any "%" name, and each setting as stored (cut to 255 bytes).
    trace(QStringLiteral("Reading ") + path);
    users.RemoveIf([](const TUser& u) { return u.userName().startsWith('%'); });
    for (int k = 0; k < TSiteSettings::KeyCount; ++k)
        site[TSiteSettings::Key(k)] = CutText(site[TSiteSettings::Key(k)]);
    showAsRead(path);
    emit statusChanged(QStringLiteral("Project ") + QFileInfo(path).fileName() + QStringLiteral(" saved "));
}

void TProject::OpenProject(const QString& path)
{
    trace(QStringLiteral("Reading ") + path);
    TProjectContents contents = ReadProjectFile(path);
    users.ReplaceAll(std::move(contents.accounts));
    site = contents.site;
    showAsRead(path);
    emit statusChanged(QStringLiteral("Now Editing ") + QFileInfo(path).fileName());
}

void TProject::showAsRead(const QString& path)
{
    if (page)
        site.ShowOnPage(*page);
    users.fileName = path;
    users.modified = false;
    m_identity = FileIdentity(path);
    emit displayNameChanged(displayName());
}

bool TProject::changedOnDisk() const
{
    if (users.fileName == kUntitled)
        return false;
    return FileIdentity(users.fileName) != m_identity;
}

} // namespace bramik
