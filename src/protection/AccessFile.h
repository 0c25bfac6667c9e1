#pragma once
// The access file (.htaccess): the default four directives built from the site settings, and the
// directive editor's operations on the access file text.
#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace bramik {

class TSiteSettings;

inline constexpr auto kAccessTempName = "~htaccess.tmp";

// A site setting that holds a line break: written into the access file it would become a directive
// of its own, so no access file is made from it. what() names the setting.
class TLineBreakInSetting : public std::runtime_error {
public:
    explicit TLineBreakInSetting(const char* setting);
};

// An empty resource name: "AuthName" needs a text, and Apache refuses the folder (500) without one.
// what() names the field.
class TEmptyResourceName : public std::runtime_error {
public:
    TEmptyResourceName();
};

// Normalises the full host path and the FTP path of site (a "/" at the end, "//" collapsed once),
// stores them back into site and returns the four-line text (each line ends CR LF):
// AuthUserFile, AuthName, AuthType Basic, Require valid-user.
// Inside the AuthName quotes a double quote is written \" and a backslash \\; the AuthUserFile path
// is put in double quotes (escaped the same way) only when it holds a space or a double quote.
// Throws TLineBreakInSetting, changing nothing, when the resource name, the FTP path or the full
// host path holds CR or LF, and TEmptyResourceName when the resource name is empty.
QByteArray BuildAccessText(TSiteSettings& site);

// BuildAccessText, written to target (replacing it whole; TFileError naming it on failure).
void BuildAccessFile(TSiteSettings& site, const QString& target);

// The directive text made from scratch: BuildAccessFile into dataFolder + "~htaccess.tmp", then that
// file's content. Throws TFileError naming the file, and then nothing has changed but the paths.
// "Make .htaccess" of the maintenance menu: the default access file as dataFolder + "~htaccess.tmp".
// Returns that path; TFileError naming it on failure.
QString MakeAccessFile(TSiteSettings& site, const QString& dataFolder);
QByteArray Rebuild(TSiteSettings& site, const QString& dataFolder);

// The text with directive appended as a new last line, unless the text already contains it
// anywhere (exact, case-sensitive).
QByteArray AddDirective(const QByteArray& text, const QByteArray& directive);

// When the text contains directive: the first line equal to it (letter case ignored) is deleted;
// when no line equals it, every occurrence is cut out of the text. Otherwise nothing changes.
QByteArray RemoveDirective(const QByteArray& text, const QByteArray& directive);

} // namespace bramik
