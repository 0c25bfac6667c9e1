/*
 * Builds the PHP logon page from the template in the program folder, with the resource URL put in
 * hex in place of the placeholder, and writes it into the data folder. GenerateLogonScript reports
 * only through its return value, with the string "error" standing for every failure.
 * GenerateLogonScriptCommand compares with that string to pick its message box, and
 * MakeLogonScriptStep ignores the result.
 */
#include "publishing/LogonScript.h"

#include "accounts/SiteSettings.h"
#include "base/Ask.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/Text.h"

#include <QFileInfo>

namespace bramik {

QByteArray FillLogonTemplate(const QByteArray& templateText, const QByteArray& url)
{
    const QByteArray address = SubstituteAll("http://", "", SubstituteAll("https://", "", url));
    // The template's lines are split and rejoined with CR LF before the placeholder is replaced,
    // so the page's line ends do not depend on how the template file was saved.
    return SubstituteAll(kLogonPlaceholder, address.toHex(), JoinLinesCrLf(SplitLines(templateText)));
}

QString GenerateLogonScript(const QString& programFolder, const QString& dataFolder, const QByteArray& url)
{
    // The check is repeated here because MakeLogonScriptStep calls straight in, without the
    // command's own check.
    if (HoldsLineBreak(url))
        return QLatin1String(kLogonError);
    const QString target = dataFolder + QLatin1String(kLogonScriptName);
    try {
        const QByteArray page = ReadWholeFile(programFolder + QLatin1String(kLogonTemplateName));
        WriteFileSafely(target, FillLogonTemplate(page, url), FileAccess::Shared);
    } catch (const TFileError&) {
        return QLatin1String(kLogonError);
    }
    // The path is made absolute because this is the text the command shows for copying, and
    // dataFolder may be relative.
    return QFileInfo(target).absoluteFilePath();
}

void GenerateLogonScriptCommand(TAsk& ask, const QString& programFolder, const QString& dataFolder,
                                const QByteArray& url)
{
    if (HoldsLineBreak(url)) {
        ask.MessageBox(QString::fromUtf8(TSiteSettings::LineBreakMessage(TSiteSettings::ResourceURL)),
                       QStringLiteral("Form Incomplete"), MessageFlags::Warning);
        return;
    }
    const QString result = GenerateLogonScript(programFolder, dataFolder, url);
    if (result == QLatin1String(kLogonError)) {
        ask.MessageBox(QStringLiteral("There was an error making the logon script."), QStringLiteral("Error"),
                       MessageFlags::Error);
        return;
    }
    ask.InputBox(QStringLiteral("Logon file has been made"), QStringLiteral("The file is in the following location: "),
                 result);
}

void MakeLogonScriptStep(const TSettings& settings, const QString& programFolder, const QString& dataFolder,
                         const QByteArray& url)
{
    if (settings.makeLogonScript)
        GenerateLogonScript(programFolder, dataFolder, url);
}

} // namespace bramik
