#include "remote/RemotePages.h"

#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "remote/RemoteRequest.h"

#include <QFile>
#include <QFileInfo>


namespace bramik {

QByteArray HtmlEscaped(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

QByteArray UrlValue(const QByteArray& text) { return HtmlEscaped(text.toPercentEncoding()); }

QByteArray LoadTextFile(const QString& path)
{
    try {
        return JoinLinesCrLf(SplitLines(ReadWholeFile(path)));
    } catch (const TFileError&) {
        throw TRemoteError("Cannot open file " + QFile::encodeName(path));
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
    if (recent.isEmpty())
        return "<br>No recent projects found. Have you saved a project yet?<br><br>";
    QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikprojectview.html"));
    const QByteArray k = UrlValue(key);
    for (int i = 0; i < recent.size(); ++i) {
        const QByteArray slot = QByteArray::number(i + 1);
        t = SubstituteAll("%%PROJECT" + slot + "%%", HtmlEscaped(QFile::encodeName(QFileInfo(recent[i]).fileName())), t);
        t = SubstituteAll("%%PROJECT" + slot + "LINK%%",
                          "/viewproject?projid=" + QByteArray::number(i) + "&authkey=" + k, t);
    }
    for (int s = static_cast<int>(recent.size()) + 1; s <= 6; ++s)
        t = SubstituteAll("%%PROJECT" + QByteArray::number(s) + "%%", QByteArray(), t);
    return t;
}

QByteArray GenerateProjectViewHTML(const TUserList& users, const TSiteSettings& site, const QByteArray& key)
{
    const QByteArray k = UrlValue(key);
    QByteArray t;
    t.reserve(1024 + users.Count() * 400);
    t += "Editing URL: <a href=\"" + HtmlEscaped(site[TSiteSettings::ResourceURL]) + "\">"
         + HtmlEscaped(site[TSiteSettings::ResourceName]) + "</a><br><br>";
    t += "<a href=\"/manager?authkey=" + k + "\">Project List</a> - ";
    t += "<a href=\"/addnewuser?authkey=" + k + "\">Add User</a> - ";
    t += "<a href=\"/saveandupload?authkey=" + k + "\">Save and Upload</a><br><br>";
    t += "<table border=\"1\" width=\"313\" id=\"table2\" cellspacing=\"0\" style=\"border-collapse: collapse; "
         "font-size:10pt; margin-left:13\">";
    t += "<tr bgcolor=\"1a1a4c\"><td>Name</td><td>User</td><td>Pass</td><td>Email</td><td>Notes</td><td>Enabled</td></tr>";
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& u = users.Item(i);
        const QByteArray n = QByteArray::number(i);
        t += "<tr>";
        t += "<td><a href=\"/edituser?userid=" + n + "&authkey=" + k + "\">"
             + (u.realName().isEmpty() ? QByteArray("n/a") : HtmlEscaped(u.realName())) + "</a></td>";
        t += "<td>" + HtmlEscaped(u.userName()) + "</td>";
        t += "<td>" + HtmlEscaped(u.password()) + "</td>";
        t += "<td align=\"center\"><a href=\"mailto:" + HtmlEscaped(u.email()) + "\"><img src=\"email14.png\"></a></td>";
        t += "<td>" + HtmlEscaped(u.notes()) + "</td>";
        t += "<td><a href=\"/usertoggleenabled?userid=" + n + "&authkey=" + k + (u.enabled ? "\">ON</a></td>" : "\">OFF</a></td>");
        t += "</tr>";
    }
    t += "</table>";
    return t;
}

QByteArray GenerateUserEditHTML(const QString& programFolder, const TUserList& users, const QByteArray& account,
                                const QByteArray& key)
{
    QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikuseredit.html"));
    const int n = ToInteger(account);
    CheckIndex(n, users.Count());
    const TUser& u = users.Item(n);
    t = SubstituteAll("%%REALNAME%%", HtmlEscaped(u.realName()), t);
    t = SubstituteAll("%%USER%%", HtmlEscaped(u.userName()), t);
    t = SubstituteAll("%%PASS%%", HtmlEscaped(u.password()), t);
    t = SubstituteAll("%%EMAIL%%", HtmlEscaped(u.email()), t);
    t = SubstituteAll("%%NOTES%%", HtmlEscaped(u.notes()), t);
    t = SubstituteAll("%%AUTHKEY%%", UrlValue(key), t);
    t = SubstituteAll("%%ACCTENABLED%%", "ON", t);
    t = SubstituteAll("%%ENABLEDCHECKED%%", u.enabled ? QByteArray("checked=\"yes\"") : QByteArray(), t);
    t = SubstituteAll("%%EDITUSERFORMURL%%", "/changeuser", t);
    return t;
}

QByteArray GenerateUserAddHTML(const QString& programFolder, const QByteArray& key)
{
    QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikuseradd.html"));
    t = SubstituteAll("%%AUTHKEY%%", UrlValue(key), t);
    t = SubstituteAll("%%ACCTENABLED%%", "ON", t);
    t = SubstituteAll("%%ENABLEDCHECKED%%", "checked=\"yes\"", t);
    t = SubstituteAll("%%ADDUSERFORMURL%%", "/savenewuser", t);
    return t;
}

QByteArray UploadWaitPage(const QString& programFolder, const QByteArray& requestKey)
{
    return SubstituteAll("%%AUTHKEY%%", UrlValue(requestKey),
                         LoadTextFile(programFolder + QLatin1String("bramikuploadwait.html")));
}

QByteArray FtpResultPage(const QString& programFolder, const QString& dataFolder, const QByteArray& requestKey,
                         const TFtpResultInputs& inputs)
{
    QByteArray t = LoadTextFile(programFolder + QLatin1String("bramikftpresults.html"));
    t = SubstituteAll("%%FTPRESULT%%", inputs.success ? "Transaction successful." : "Error detected.", t);
    t = SubstituteAll("%%FTPSTATUSIMAGE%%", inputs.success ? "success.png" : "error.png", t);
    t = SubstituteAll("%%AUTHKEY%%", UrlValue(requestKey), t);
    const QByteArray log = SubstituteAll("\r", "<br>", HtmlEscaped(LoadTextFile(dataFolder + QLatin1String(kFtpResultsFile))));
    t = SubstituteAll("%%PROJID%%", UrlValue(inputs.projectId), t);
    t = SubstituteAll("%%URL%%", HtmlEscaped(inputs.url), t);
    t = SubstituteAll("%%FTPLOG%%", log, t);
    return t;
}

void WriteFtpResults(const QString& dataFolder, const QByteArrayList& lines)
{
    WriteFileSafely(dataFolder + QLatin1String(kFtpResultsFile), JoinLinesCrLf(lines), FileAccess::Shared);
}

} // namespace bramik
