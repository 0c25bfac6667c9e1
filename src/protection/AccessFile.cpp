/*
 * Builds the default access file text from the site settings, writes it to a file, and edits
 * directive text line by line. BuildAccessText checks the three settings it uses, then normalises
 * the two paths, stores them back into the site and assembles the four directives. BuildAccessFile
 * writes that text, MakeAccessFile places it in the data folder under the temporary name, and
 * Rebuild reads that file back. AddDirective and RemoveDirective work on any text and share
 * nothing with the builders.
 */
#include "protection/AccessFile.h"

#include "accounts/SiteSettings.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"

#include <QList>

#include <string>
#include <utility>

namespace bramik {

namespace {
QByteArray normalisedFolder(QByteArray path)
{
    // A path without a trailing slash gains one, so "/www" becomes "/www/" before the "//" pass.
    if (!path.endsWith('/'))
        path += '/';
    return SubstituteAll("//", "/", path);
}

// A text as Apache reads it back between double quotes.
QByteArray quoted(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}
}

TLineBreakInSetting::TLineBreakInSetting(const char* setting)
    : std::runtime_error(std::string("the site setting \"") + setting
                         + "\" holds a line break, which would make a directive of its own in the access file")
{
}

TEmptyResourceName::TEmptyResourceName()
    : std::runtime_error("the field \"Name of resource\" is empty: the access file needs the name of the protected "
                         "folder for its AuthName line")
{
}

QByteArray BuildAccessText(TSiteSettings& site)
{
    static constexpr std::pair<TSiteSettings::Key, const char*> used[] {
        { TSiteSettings::ResourceName, "Resource name" },
        { TSiteSettings::FtpPath, "FTP path" },
        { TSiteSettings::FullHostPath, "Full host path" },
    };
    // Every check runs before the paths are rewritten below, so a thrown error leaves the site
    // settings as they were.
    for (const auto& [key, label] : used)
        if (HoldsLineBreak(site[key]))
            throw TLineBreakInSetting(label);
    if (site[TSiteSettings::ResourceName].isEmpty())
        throw TEmptyResourceName();

    site[TSiteSettings::FullHostPath] = normalisedFolder(site[TSiteSettings::FullHostPath]);
    site[TSiteSettings::FtpPath] = normalisedFolder(site[TSiteSettings::FtpPath]);
    // With full host path "/home/a" and FTP path "/site", this gives "/home/a/" + "/site/" +
    // ".htpasswd" = "/home/a//site/.htpasswd"; the pass at the end of this function collapses the
    // doubled slash.
    const QByteArray userFile = site[TSiteSettings::FullHostPath] + site[TSiteSettings::FtpPath] + ".htpasswd";
    // A plain path stays unquoted; only a space or a double quote needs the quoted, escaped form.
    const bool quoteUserFile = userFile.contains(' ') || userFile.contains('"');
    const QByteArray text = "AuthUserFile " + (quoteUserFile ? '"' + quoted(userFile) + '"' : userFile)
                            + "\r\n"
                              "AuthName \"" + quoted(site[TSiteSettings::ResourceName]) + "\"\r\n"
                              "AuthType Basic\r\n"
                              "Require valid-user\r\n";
    // This pass also covers the AuthName text, so a "//" in the resource name is collapsed too.
    return SubstituteAll("//", "/", text);
}

void BuildAccessFile(TSiteSettings& site, const QString& target)
{
    // The web server reads this file under its own user: it is not owner-only.
    WriteFileSafely(target, BuildAccessText(site), FileAccess::Shared);
}

QString MakeAccessFile(TSiteSettings& site, const QString& dataFolder)
{
    const QString target = dataFolder + QLatin1String(kAccessTempName);
    BuildAccessFile(site, target);
    return target;
}

QByteArray Rebuild(TSiteSettings& site, const QString& dataFolder) { return ReadWholeFile(MakeAccessFile(site, dataFolder)); }

QByteArray AddDirective(const QByteArray& text, const QByteArray& directive)
{
    // The test is a substring match, so a directive found inside a longer line also counts as
    // present.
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
        // Only the first matching line goes; a second identical line stays in the text.
        if (lines[i].compare(directive, Qt::CaseInsensitive) == 0) {
            lines.removeAt(i);
            return JoinLinesCrLf(lines);
        }
    }
    // Reached when the directive appears only inside other lines; each occurrence is cut out and
    // the surrounding text is kept.
    return SubstituteAll(directive, "", text);
}

} // namespace bramik
