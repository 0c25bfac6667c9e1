#include "publishing/LogonScript.h"

#include "base/Ask.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/Text.h"

#include <QFileInfo>

namespace bramik {

QString GenerateLogonScript(const QString& programFolder, const QString& dataFolder, const QByteArray& url)
{
    const QString target = dataFolder + QLatin1String(kLogonScriptName);
    try {
        const QByteArray page = ReadWholeFile(programFolder + QLatin1String(kLogonTemplateName));
        const QByteArray address = SubstituteAll("http://", "", SubstituteAll("https://", "", url));
        const QByteArray text = JoinLinesCrLf(SplitLines(page));
        WriteFileSafely(target, SubstituteAll(kLogonPlaceholder, address, text), FileAccess::Shared);
    } catch (const TFileError&) {
        return QLatin1String(kLogonError);
    }
    return QFileInfo(target).absoluteFilePath();
}

void GenerateLogonScriptCommand(TAsk& ask, const QString& programFolder, const QString& dataFolder,
                                const QByteArray& url)
{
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
