/*
 * Builds the remote management pages. Templates are read from the program folder through
 * LoadTextFile, which evens out line endings and turns read errors into TRemoteError, and are then
 * filled by FillPlaceholders; the project view is written in code. FtpResultPage shows the log
 * that WriteFtpResults leaves in the data folder.
 */
#include "remote/RemotePages.h"

#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "base/WebAddress.h"
#include "remote/RemoteRequest.h"

#include <QFile>
#include <QFileInfo>


namespace bramik {

QByteArray HtmlEscaped(const QByteArray& text)
{
    QByteArray out;
    // An eighth extra leaves room for some references before the buffer has to grow.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // One pass over single bytes: "a<b" becomes "a&lt;b", and a text that already holds "&lt;"
        // gets "&amp;lt;".
        default: out += c;
        }
    }
    return out;
}

// Percent-encoding comes first, so a key "a&b" goes in as "a%26b".
QByteArray UrlValue(const QByteArray& text) { return HtmlEscaped(text.toPercentEncoding()); }

QByteArray LoadTextFile(const QString& path)
{
    try {
        return JoinLinesCrLf(SplitLines(ReadWholeFile(path)));
    } catch (const TFileError& e) {
        // The client sees only the file name; the full path and the cause go into the detail for
        // the log.
        throw TRemoteError("The file " + QFile::encodeName(QFileInfo(path).fileName()) + " cannot be read.",
                           "Cannot open file " + QByteArray(e.what()));
    }
}

QByteArray FramedPage(const QString& programFolder, const QByteArray& fragment)
{
    return "<!doctype html>" + LoadTextFile(programFolder + QLatin1String("bramikindexheader.html")) + fragment
           + LoadTextFile(programFolder + QLatin1String("bramikindexfooter.html"));
}

QByteArray GenerateRecentProjectsHTML(const QString& programFolder, const QStringList& recent, const QByteArray& key)
{
    trace(QStringLiteral("GenerateRecentProjectsHTML"));
    // With no recent projects the template is not read at all.
    if (recent.isEmpty())
        return "<br>No recent projects found. Have you saved a project yet?<br><br>";
    const QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikprojectview.html"));
    const QByteArray k = UrlValue(key);
    QList<TPlaceholderFill> fills;
    for (int i = 0; i < recent.size(); ++i) {
        const QByteArray slot = QByteArray::number(i + 1);
        fills.append({ "%%PROJECT" + slot + "%%", HtmlEscaped(QFile::encodeName(QFileInfo(recent[i]).fileName())) });
        // Slots count from 1 and indices from 0, so the first project fills %%PROJECT1%% and links
        // to projid=0.
        fills.append({ "%%PROJECT" + slot + "LINK%%", "/viewproject?projid=" + QByteArray::number(i) + "&authkey=" + k });
    }
    // Names of unused slots up to the sixth are blanked; with two projects, slots 3 to 6 get empty
    // names.
    for (int s = static_cast<int>(recent.size()) + 1; s <= 6; ++s)
        fills.append({ "%%PROJECT" + QByteArray::number(s) + "%%", QByteArray() });
    return FillPlaceholders(t, fills);
}

QByteArray GenerateProjectViewHTML(const TUserList& users, const TSiteSettings& site, const QByteArray& key)
{
    const QByteArray k = UrlValue(key);
    QByteArray t;
    // The reserve assumes about 400 bytes a row plus 1 KB for the head.
    t.reserve(1024 + users.Count() * 400);
    const QByteArray& url = site[TSiteSettings::ResourceURL];
    // WebAddressOf gives an empty text for anything that is no web address, and that empty result
    // picks the plain-text branch.
    const QByteArray link = WebAddressOf(url);
    const QByteArray name = HtmlEscaped(site[TSiteSettings::ResourceName]);
    // Only a web address becomes a link; anything else ("javascript:…") is shown as text.
    if (!link.isEmpty())
        t += "Editing URL: <a href=\"" + HtmlEscaped(link) + "\">" + name + "</a><br><br>";
    else
        t += "Editing URL: " + name + (url.isEmpty() ? QByteArray() : " (" + HtmlEscaped(url) + ")") + "<br><br>";
    t += "<a href=\"/manager?authkey=" + k + "\">Project List</a> - ";
    t += "<a href=\"/addnewuser?authkey=" + k + "\">Add User</a> - ";
    t += "<a href=\"/saveandupload?authkey=" + k + "\">Save and Upload</a><br><br>";
    t += "<table border=\"1\" width=\"313\" id=\"table2\" cellspacing=\"0\" style=\"border-collapse: collapse; "
         "font-size:10pt; margin-left:13\">";
    t += "<tr bgcolor=\"1a1a4c\"><td>Name</td><td>User</td><td>Pass</td><td>Email</td><td>Notes</td><td>Enabled</td></tr>";
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& u = users.Item(i);
        // Rows link to accounts by their position in the list, so the userid is an index into this
        // list.
        const QByteArray n = QByteArray::number(i);
        t += "<tr>";
        t += "<td><a href=\"/edituser?userid=" + n + "&authkey=" + k + "\">"
             + (u.realName().isEmpty() ? QByteArray("n/a") : HtmlEscaped(u.realName())) + "</a></td>";
        t += "<td>" + HtmlEscaped(u.userName()) + "</td>";
        t += "<td>" + HtmlEscaped(u.password()) + "</td>";
        t += "<td align=\"center\"><a href=\"mailto:" + HtmlEscaped(u.email()) + "\"><img src=\"email14.png\"></a></td>";
        t += "<td>" + HtmlEscaped(u.notes()) + "</td>";
        // The link text shows the current state, ON or OFF.
        t += "<td><a href=\"/usertoggleenabled?userid=" + n + "&authkey=" + k + (u.enabled ? "\">ON</a></td>" : "\">OFF</a></td>");
        t += "</tr>";
    }
    t += "</table>";
    return t;
}

QByteArray GenerateUserEditHTML(const QString& programFolder, const TUserList& users, const QByteArray& account,
                                const QByteArray& key)
{
    const QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikuseredit.html"));
    const int n = ToInteger(account);
    // The number is checked against the list before Item() is reached.
    CheckIndex(n, users.Count());
    const TUser& u = users.Item(n);
    return FillPlaceholders(t, {
        { "%%REALNAME%%", HtmlEscaped(u.realName()) },
        { "%%USER%%", HtmlEscaped(u.userName()) },
        { "%%PASS%%", HtmlEscaped(u.password()) },
        { "%%EMAIL%%", HtmlEscaped(u.email()) },
        { "%%NOTES%%", HtmlEscaped(u.notes()) },
        { "%%AUTHKEY%%", UrlValue(key) },
        { "%%ACCTENABLED%%", "ON" },
        { "%%ENABLEDCHECKED%%", u.enabled ? QByteArray("checked=\"yes\"") : QByteArray() },
        { "%%EDITUSERFORMURL%%", "/changeuser" },
        { "%%USERID%%", QByteArray::number(n) },
    });
}

QByteArray GenerateUserAddHTML(const QString& programFolder, const QByteArray& key)
{
    return FillPlaceholders(LoadTextFile(programFolder + QLatin1String("bramikuseradd.html")), {
        { "%%AUTHKEY%%", UrlValue(key) },
        { "%%ACCTENABLED%%", "ON" },
        { "%%ENABLEDCHECKED%%", "checked=\"yes\"" },
        { "%%ADDUSERFORMURL%%", "/savenewuser" },
    });
}

QByteArray UploadWaitPage(const QString& programFolder, const QByteArray& requestKey)
{
    return FillPlaceholders(LoadTextFile(programFolder + QLatin1String("bramikuploadwait.html")),
                            { { "%%AUTHKEY%%", UrlValue(requestKey) } });
}

QByteArray FtpResultPage(const QString& programFolder, const QString& dataFolder, const QByteArray& requestKey,
                         const TFtpResultInputs& inputs)
{
    const QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikftpresults.html"));
    QByteArray log;
    try {
        // Escaped first, and then each CR becomes <br>. Since LoadTextFile ends every line in CR
        // LF, each log line ends in <br> followed by LF.
        log = SubstituteAll("\r", "<br>", HtmlEscaped(LoadTextFile(dataFolder + QLatin1String(kFtpResultsFile))));
    } catch (const TRemoteError& e) {
        // The client gets the fixed message about the upload log, and the detail with the path and
        // cause is kept.
        throw TRemoteError(kNoUploadLogError, e.detail());
    }
    // Only a web address goes into the page, where a template may well make a link of it.
    const QByteArray url = HtmlEscaped(WebAddressOf(inputs.url));
    const bool web = !url.isEmpty();
    // When the field is no web address, %%URL%% stays empty and %%URLLINK%% shows the field as
    // escaped text.
    return FillPlaceholders(t, {
        { "%%FTPRESULT%%", inputs.success ? "Transaction successful." : "Error detected." },
        { "%%FTPSTATUSIMAGE%%", inputs.success ? "success.png" : "error.png" },
        { "%%AUTHKEY%%", UrlValue(requestKey) },
        { "%%PROJID%%", UrlValue(inputs.projectId) },
        { "%%URL%%", url },
        { "%%URLLINK%%", web ? "<a href=\"" + url + "\">" + url + "</a>" : HtmlEscaped(inputs.url) },
        { "%%FTPLOG%%", log },
    });
}

void WriteFtpResults(const QString& dataFolder, const QByteArrayList& lines)
{
    // The lines are joined with CR LF, the same endings LoadTextFile gives when FtpResultPage
    // reads them back.
    WriteFileSafely(dataFolder + QLatin1String(kFtpResultsFile), JoinLinesCrLf(lines), FileAccess::Shared);
}

} // namespace bramik
