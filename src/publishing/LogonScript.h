#pragma once
// The PHP logon page: the template beside the program with the protected resource's address filled in.
#include <QByteArray>
#include <QString>

namespace bramik {

class TAsk;
class TSettings;

inline constexpr auto kLogonTemplateName = "bramiklogontemplate.php";
inline constexpr auto kLogonScriptName = "bramiklogon.php";
inline constexpr auto kLogonPlaceholder = "%%URL%%";
inline constexpr auto kLogonError = "error";

// The template with every "%%URL%%" replaced by url less its "https://" and "http://" parts, written
// as lowercase hexadecimal digits: no text the operator or a project file puts into the URL can end
// the PHP literal that holds it, and the page decodes it with hex2bin(). The lines end CR LF.
QByteArray FillLogonTemplate(const QByteArray& templateText, const QByteArray& url);

// FillLogonTemplate on programFolder + "bramiklogontemplate.php", written as dataFolder +
// "bramiklogon.php". Returns that file's full path, or "error" when the URL holds a line break, the
// template cannot be read or the page written.
QString GenerateLogonScript(const QString& programFolder, const QString& dataFolder, const QByteArray& url);

// "Generate bramiklogon.php": a URL holding a line break is refused with the site settings' message;
// otherwise generates the page, then shows its path in an input box (for copying) or the error box.
void GenerateLogonScriptCommand(TAsk& ask, const QString& programFolder, const QString& dataFolder,
                                const QByteArray& url);

// The apply's step: generates the page when makeLogonScript is on; the result is not reported.
void MakeLogonScriptStep(const TSettings& settings, const QString& programFolder, const QString& dataFolder,
                         const QByteArray& url);

} // namespace bramik
