#pragma once
// Message templates: a body with placeholders filled from one account just before sending.
#include <QByteArray>

namespace bramik {

class TUser;
class TUserList;

// Fills, in this order, %USERNAME%, %PASSWORD%, %REALNAME%, %EMAIL%, %NOTES% and %ACCOUNTSTATUS%
// ("Enabled" or "Disabled"). A value placed by one placeholder is scanned by the later ones only.
QByteArray ExpandTemplate(const QByteArray& templateText, const TUser& account);
// The same for the account at index (0-based) in users.
QByteArray ExpandTemplate(const QByteArray& templateText, const TUserList& users, int index);

} // namespace bramik
