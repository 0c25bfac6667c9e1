#pragma once
// Before a password file is written: accounts whose user names hold CR or LF cannot stand on a
// line of their own and are left out; the operator hears their names first.
namespace bramik {

class TAsk;
class TUserList;

// Warns (OK/Cancel) with the enabled accounts' user names that hold CR or LF (LineBreakUserNames)
// when there are any. True when writing may go on: no such names, or the operator chose OK. With
// useMD5 nothing is asked: the external tool refuses such a name with an error naming the account.
bool ConfirmLeftOutNames(const TUserList& users, bool useMD5, TAsk& ask);

} // namespace bramik
