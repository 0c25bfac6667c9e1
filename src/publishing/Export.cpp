/*
 * Writes the access and password files into a folder, and turns chosen account rows into
 * comma-separated text saved to a file. The two dialog-driven commands ask for a target through
 * TAsk and then confirm left-out accounts or check that there are rows. They write through the
 * safe writer and turn file errors into message boxes.
 */
#include "publishing/Export.h"

#include "base/Ask.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "protection/AccessFile.h"
#include "protection/LeftOutNames.h"
#include "protection/PasswordFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace bramik {

namespace {
void showError(TAsk& ask, const std::exception& e)
{
    ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), MessageFlags::Error);
}
}

QList<QByteArray> ExportToFolder(const QString& folder, const QByteArray& editorText, const TUserList& users,
                                 bool useMD5, TMD5PasswordFileMaker* md5, Durability durability)
{
    const QDir target(folder);
    // Splitting and rejoining gives every line a CR LF ending in the file, whatever endings the
    // editor text had. The access file goes first, so a throw here leaves the password file
    // unwritten.
    WriteFileSafely(target.filePath(QLatin1String(kAccessTempName)), JoinLinesCrLf(SplitLines(editorText)),
                    FileAccess::Shared, durability);
    return WritePasswordFile(users, target.filePath(QLatin1String(kPasswordTempName)), useMD5, md5, durability);
}

bool ExportFilesToFolder(TAsk& ask, const QByteArray& editorText, const TUserList& users, bool useMD5,
                         TMD5PasswordFileMaker* md5, const QString& startFolder)
{
    const QString chosen = ask.SaveFileName(QLatin1String(kExportFolderCaption), startFolder, QString());
    if (chosen.isEmpty())
        return false;
    if (!ConfirmLeftOutNames(users, ask))
        return false;
    try {
        // Only the folder of the chosen name is used; the typed file name is dropped. Exceptions
        // other than the two caught below pass on to the caller.
        ExportToFolder(QFileInfo(chosen).absolutePath(), editorText, users, useMD5, md5);
        return true;
    } catch (const TFileError& e) {
        showError(ask, e);
    } catch (const TNoMD5Maker& e) {
        showError(ask, e);
    }
    return false;
}

std::vector<AccountColumn> InitialColumnOrder()
{
    return { ColAccount, ColUsername, ColPassword, ColRealName, ColEmail, ColCreated };
}

QByteArray AccountCell(const TUser& user, AccountColumn column)
{
    switch (column) {
    case ColAccount: return user.enabled ? "On" : "Off";
    case ColCreated: {
        const QDateTime created = FromDayNumber(user.created);
        // A day number that converts to no valid date shows as an empty cell.
        return created.isValid() ? QLocale().toString(created.date(), QLocale::ShortFormat).toUtf8() : QByteArray();
    }
    default: return SearchedText(user, column); // the four texts
    }
}

QByteArray CsvField(const QByteArray& field)
{
    // A field with a comma, CR or LF is quoted: a,b becomes "a,b" and say "hi", ok becomes "say
    // ""hi"", ok". A quote alone, as in 5" disk, is left as it is.
    if (!field.contains(',') && !field.contains('\r') && !field.contains('\n'))
        return field;
    return '"' + SubstituteAll("\"", "\"\"", field) + '"';
}

QByteArray CsvText(const TUserList& users, const std::vector<int>& rows, const std::vector<AccountColumn>& columns)
{
    QByteArray text;
    for (const int row : rows) {
        const TUser& user = users.Item(row);
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                text += ',';
            text += CsvField(AccountCell(user, columns[c]));
        }
        // Every row ends with CR LF, the last one too; no rows gives empty text.
        text += "\r\n";
    }
    return text;
}

bool ExportAccountsToCsv(TAsk& ask, const TUserList& users, const std::vector<int>& rows,
                         const std::vector<AccountColumn>& columns, const QString& startFolder)
{
    if (rows.empty()) {
        ask.MessageBox(QStringLiteral("There are no accounts to export."), QStringLiteral("Export accounts to CSV"),
                       MessageFlags::Information);
        return false;
    }
    QString path = ask.SaveFileName(QStringLiteral("Export accounts to CSV"), startFolder, QLatin1String(kCsvFilter));
    if (path.isEmpty())
        return false;
    // A name with no suffix gets one: accounts becomes accounts.csv, while notes.txt is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    try {
        // The file holds every password in plain text: owner-only.
        WriteFileSafely(path, CsvText(users, rows, columns), FileAccess::OwnerOnly);
    } catch (const TFileError& e) {
        showError(ask, e);
        return false;
    }
    ask.MessageBox(QStringLiteral("File saved to ") + QFileInfo(path).absoluteFilePath() + QLatin1Char('.'),
                   QStringLiteral("Success"), MessageFlags::Information);
    return true;
}

} // namespace bramik
