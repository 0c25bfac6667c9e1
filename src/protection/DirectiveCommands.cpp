/*
 * Makes the texts of the menu's ready-made directives and applies each command to the directive
 * text. The edits go through AddDirective and RemoveDirective, so their rules on duplicates and
 * matching apply here. The caller keeps the Directory Browsing mark between calls, and
 * MakePasswordFile writes the password file before returning its content.
 */
#include "protection/DirectiveCommands.h"

#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"

namespace bramik {

QByteArray RedirectFolderExample()
{
    return QByteArray("Redirect permanent /olddirectory ") + Directive::kRedirectExampleSite + "/newdirectory";
}

QByteArray RedirectFileExample()
{
    return QByteArray("Redirect permanent /olddirectory/oldfile.html ") + Directive::kRedirectExampleSite
           + "/newdirectory/newfile.html";
}

QByteArray ToggleDirectoryBrowsing(const QByteArray& text, DirectoryBrowsing clicked, DirectoryBrowsing& marked)
{
    if (clicked == DirectoryBrowsing::None)
        return text;
    const QByteArray directive = clicked == DirectoryBrowsing::Allow ? Directive::kIndexesOn : Directive::kIndexIgnoreAll;
    if (marked == clicked) {
        marked = DirectoryBrowsing::None;
        return RemoveDirective(text, directive);
    }
    marked = clicked;
    return AddDirective(text, directive);
}

QByteArray ErrorDocumentDirective(const QByteArray& url)
{
    // For example, a"b becomes a%22b; none of the replacements produce a quote or a line break, so
    // the order of the three passes does not matter.
    QByteArray safe = SubstituteAll("\"", "%22", url);
    safe = SubstituteAll("\r", "%0D", safe);
    safe = SubstituteAll("\n", "%0A", safe);
    return "ErrorDocument 401 \"<meta http-equiv=refresh content=0;URL=" + safe + ">\"";
}

QByteArray MakePasswordFile(const TUserList& users, const QString& dataFolder, bool useMD5, TMD5PasswordFileMaker* md5)
{
    const QString target = dataFolder + QLatin1String(kMaintenancePasswordName);
    WritePasswordFile(users, target, useMD5, md5);
    // The file is read back after writing, so the result is exactly what was stored on disk.
    return ReadWholeFile(target);
}

} // namespace bramik
