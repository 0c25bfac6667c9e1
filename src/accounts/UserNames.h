#pragma once
// What a user name must be when an account is made or renamed, and which accounts the password
// file leaves out. The web server reads the password file line by line, splits each line at its
// first ":" and takes the first line with a matching name (byte for byte, letter case counts).
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace bramik {

class TUserList;

// Why name may not be given to an account of users, as a sentence for the operator; nothing when it
// may. Refused: a line break, a leading "%" (kept for the project file's settings records), a ":",
// and a name another account holds already. ownIndex is the account being renamed (-1 for a new
// one): keeping its present name is always allowed, so a project that holds such names can still
// be edited. The name is judged as it will be stored (cut to 255 bytes).
std::optional<QString> UserNameRefusal(const TUserList& users, const QByteArray& name, int ownIndex = -1);

// An enabled account that gets no line in the password file.
struct TLeftOutAccount {
    enum Reason { LineBreak, Colon, Duplicate };
    int index = -1;
    QByteArray userName;
    Reason reason = LineBreak;
};

// The enabled accounts the password file leaves out, in list order: names with a line break or a
// ":", and every later enabled account with the name of an earlier enabled one (only the first
// would ever log in).
std::vector<TLeftOutAccount> LeftOutOfPasswordFile(const TUserList& users);

// "name (why)" for the operator.
QString LeftOutText(const TLeftOutAccount& account);

} // namespace bramik
