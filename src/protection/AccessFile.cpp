#include "protection/AccessFile.h"

#include "accounts/SiteSettings.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"

#include <QList>

namespace bramik {

namespace {
QByteArray normalisedFolder(QByteArray path)
{
    if (!path.endsWith('/'))
        path += '/';
    return SubstituteAll("//", "/", path);
}
}

QByteArray BuildAccessText(TSiteSettings& site)
{
    site[TSiteSettings::FullHostPath] = normalisedFolder(site[TSiteSettings::FullHostPath]);
    site[TSiteSettings::FtpPath] = normalisedFolder(site[TSiteSettings::FtpPath]);
    const QByteArray text = "AuthUserFile " + site[TSiteSettings::FullHostPath] + site[TSiteSettings::FtpPath]
                            + ".htpasswd\r\n"
                              "AuthName \"" + site[TSiteSettings::ResourceName] + "\"\r\n"
                              "AuthType Basic\r\n"
                              "Require valid-user\r\n";
    return SubstituteAll("//", "/", text);
}

void BuildAccessFile(TSiteSettings& site, const QString& target)
{
    // The web server reads this file under its own user: it is not owner-only.
    WriteFileSafely(target, BuildAccessText(site), FileAccess::Shared);
}

QByteArray Rebuild(TSiteSettings& site, const QString& dataFolder)
{
    const QString target = dataFolder + QLatin1String(kAccessTempName);
    BuildAccessFile(site, target);
    return ReadWholeFile(target);
}

QByteArray AddDirective(const QByteArray& text, const QByteArray& directive)
{
    if (directive.isEmpty() || text.contains(directive))
        return text;
    QList<QByteArray> lines = SplitLines(text);
    lines.append(directive);
    return JoinLinesCrLf(lines);
}

QByteArray RemoveDirective(const QByteArray& text, const QByteArray& directive)
{
    if (directive.isEmpty() || !text.contains(directive))
        return text;
    QList<QByteArray> lines = SplitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(directive, Qt::CaseInsensitive) == 0) {
            lines.removeAt(i);
            return JoinLinesCrLf(lines);
        }
    }
    return SubstituteAll(directive, "", text);
}

} // namespace bramik
