#pragma once
// Before a password file is written: the accounts it leaves out (a user name with a line break or
// ":", or one an earlier account holds already; see LeftOutOfPasswordFile) cannot log in, so the
// operator hears their names first.
class QString;

namespace bramik {

class TAsk;
class TUserList;

// The warning naming the accounts left out; empty when there are none.
QString LeftOutWarning(const TUserList& users);

// Warns once (OK/Cancel) with LeftOutWarning when there is something to say. True when writing may
// go on: nothing is left out, or the operator chose OK. The same accounts are left out whether the
// file is made with DES hashes or by the external MD5 tool.
bool ConfirmLeftOutNames(const TUserList& users, TAsk& ask);

} // namespace bramik
