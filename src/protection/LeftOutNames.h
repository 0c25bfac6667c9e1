#pragma once
// Before a password file is written: accounts whose user names hold CR or LF cannot stand on a
// line of their own and are left out; the operator hears their names first.
#include <QByteArray>
#include <QList>

namespace bramik {

class TAsk;
class TUserList;

// The enabled accounts' user names that hold CR or LF, in list order.
QList<QByteArray> NamesWithLineBreaks(const TUserList& users);

// Warns (OK/Cancel) with those names when there are any. True when writing may go on: no such
// names, or the operator chose OK.
bool ConfirmLeftOutNames(const TUserList& users, TAsk& ask);

} // namespace bramik
