#pragma once
// The remote management pages: template files from the program folder, read at every use, filled
// with SubstituteAll, and the fragments the program writes itself.
//
// Every value placed into a page is HTML-escaped (which also makes it safe inside a quoted
// attribute); the key, wherever it goes into a link or a form address, is URL-encoded first. The
// templates therefore use %%AUTHKEY%% only inside URLs (links and form actions). A template is
// filled in one pass: what a value brings into the page is never filled in turn.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace bramik {

class TUserList;
class TSiteSettings;

// & < > " ' as character references.
QByteArray HtmlEscaped(const QByteArray& text);
// A value for a URL's query: percent-encoded, then HTML-escaped for the attribute it stands in.
QByteArray UrlValue(const QByteArray& text);

// The whole file, its lines (ending in CR, LF or CR LF) joined with CR LF and a CR LF after the last.
// Throws TRemoteError "The file <name> cannot be read.", the path and the cause in its detail.
QByteArray LoadTextFile(const QString& path);

// "<!doctype html>" + header file + fragment + footer file.
QByteArray FramedPage(const QString& programFolder, const QByteArray& fragment);

QByteArray GenerateRecentProjectsHTML(const QString& programFolder, const QStringList& recent, const QByteArray& key);
QByteArray GenerateProjectViewHTML(const TUserList& users, const TSiteSettings& site, const QByteArray& key);
// account: the account number as text; fails as ToInteger and CheckIndex do. Besides the fields,
// the form gets the account number (%%USERID%%), so that its save names the account it edits.
QByteArray GenerateUserEditHTML(const QString& programFolder, const TUserList& users, const QByteArray& account,
                                const QByteArray& key);
QByteArray GenerateUserAddHTML(const QString& programFolder, const QByteArray& key);
QByteArray UploadWaitPage(const QString& programFolder, const QByteArray& requestKey);

// %%URL%% is the window's URL field when that is a web address and empty otherwise; %%URLLINK%% is
// a link to it, or the field as text when it is no web address.
struct TFtpResultInputs {
    bool success = false;
    QByteArray projectId;
    QByteArray url; // the URL field of the window
};
QByteArray FtpResultPage(const QString& programFolder, const QString& dataFolder, const QByteArray& requestKey,
                         const TFtpResultInputs& inputs);

inline constexpr auto kFtpResultsFile = "ftpresults.txt";
inline constexpr auto kNoUploadLogError = "The log of the last upload cannot be read.";
// Replaces "ftpresults.txt" in the data folder with the lines, each ending in CR LF.
void WriteFtpResults(const QString& dataFolder, const QByteArrayList& lines);

} // namespace bramik
