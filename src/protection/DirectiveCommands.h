#pragma once
// The ready-made directives of the custom page's "Add/Remove Directives" menu: their texts and the
// edits each command makes to the directive text. No widgets here; the menu lives in ui/.
#include <QByteArray>
#include <QString>

namespace bramik {

class TSiteSettings;
class TUserList;
class TMD5PasswordFileMaker;

namespace Directive {
inline constexpr auto kIndexesOn = "Options +Indexes";
inline constexpr auto kIndexIgnoreAll = "IndexIgnore */*";
inline constexpr auto kFancyIndexing = "IndexOptions FancyIndexing";
inline constexpr auto kFancyIndexingFoldersFirst = "IndexOptions FancyIndexing FoldersFirst";
// The one example host both Redirect templates point to.
inline constexpr auto kRedirectExampleSite = "http://www.example.com";
}

// "Redirect permanent /olddirectory http://www.example.com/newdirectory" (also the menu caption).
QByteArray RedirectFolderExample();
// "Redirect permanent /olddirectory/oldfile.html http://www.example.com/newdirectory/newfile.html".
QByteArray RedirectFileExample();

// The Directory Browsing pair: at most one of them carries a check mark.
enum class DirectoryBrowsing { None, Allow, Deny };

// A click on one of the two Directory Browsing commands. The clicked command's mark toggles; when it
// is now set, the other's mark is cleared (its directive stays in the text) and the clicked
// directive is added; when it is now cleared, the clicked directive is removed.
QByteArray ToggleDirectoryBrowsing(const QByteArray& text, DirectoryBrowsing clicked, DirectoryBrowsing& marked);

// The input box of "Redirect on failed password".
inline constexpr auto kErrorDocumentCaption = "ErrorDocument 401";
inline constexpr auto kErrorDocumentPrompt = "Which URL should user be directed to upon entering the wrong password?";
inline constexpr auto kErrorDocumentInitialText = "http://";

// ErrorDocument 401 "<meta http-equiv=refresh content=0;URL=url>". The web server would take a
// double quote in url as the end of the message (and a line break as the end of the directive),
// which makes the whole folder fail: those characters go in percent-encoded.
QByteArray ErrorDocumentDirective(const QByteArray& url);

inline constexpr auto kMaintenancePasswordName = "~kelsop.tmp";

// "Make .htpasswd" of the maintenance menu: the password file as dataFolder + "~kelsop.tmp", read
// back for the maintenance log. TFileError naming the file on failure; TNoMD5Maker as the writer.
QByteArray MakePasswordFile(const TUserList& users, const QString& dataFolder, bool useMD5,
                            TMD5PasswordFileMaker* md5 = nullptr);

} // namespace bramik
