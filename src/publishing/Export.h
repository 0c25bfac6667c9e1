#pragma once
// Local alternatives to publishing: the access and password files written into a folder, and the
// account list as a comma-separated file.
#include "accounts/AccountColumns.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace bramik {

class TAsk;
class TMD5PasswordFileMaker;

inline constexpr auto kExportFolderCaption = "Browse to destination folder and click Save";

// Writes editorText (the custom page's access file text, each line ending CR LF in the file) as
// folder + "/~htaccess.tmp" and the password file as folder + "/~htpasswd.tmp", each through the safe
// writer. Throws TFileError naming the file that failed (TNoMD5Maker as the password file writer);
// a file that failed is left as it was. Returns the accounts the password file left out. Scratch
// copies (the apply's, made again each time) are not synced.
QList<QByteArray> ExportToFolder(const QString& folder, const QByteArray& editorText, const TUserList& users,
                                 bool useMD5, TMD5PasswordFileMaker* md5 = nullptr,
                                 Durability durability = Durability::Synced);

// "E&xport files to folder": asks for a file name in the destination folder, warns about accounts
// the password file leaves out, then exports into the chosen name's folder. Errors go to a message
// box naming the file. Returns true when both files were written.
bool ExportFilesToFolder(TAsk& ask, const QByteArray& editorText, const TUserList& users, bool useMD5,
                         TMD5PasswordFileMaker* md5 = nullptr, const QString& startFolder = QString());

// The account grid's columns in their initial order.
std::vector<AccountColumn> InitialColumnOrder();

// The text a column shows for an account ("On"/"Off", the texts, the short local creation date;
// empty for a creation date that names no day).
QByteArray AccountCell(const TUser& user, AccountColumn column);

// One CSV field: enclosed in double quotes, with every double quote inside doubled, when it holds a
// comma, CR or LF; unchanged otherwise.
QByteArray CsvField(const QByteArray& field);

// One line per row (CR LF after each), fields separated by commas, in the given column order.
// rows are indexes into users: the rows the grid shows, in its order.
QByteArray CsvText(const TUserList& users, const std::vector<int>& rows, const std::vector<AccountColumn>& columns);

inline constexpr auto kCsvFilter = "CSV File (*.CSV)";

// "Export accounts to CSV...": asks for the file (".csv" added when the name has none), writes it
// through the safe writer and says "File saved to <name>." With no rows it says so and asks
// nothing. Errors go to a message box naming the file. Returns true when the file was written.
bool ExportAccountsToCsv(TAsk& ask, const TUserList& users, const std::vector<int>& rows,
                         const std::vector<AccountColumn>& columns, const QString& startFolder = QString());

} // namespace bramik
