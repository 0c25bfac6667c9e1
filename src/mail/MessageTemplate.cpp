/*
 * Fills a body template from one account by running each placeholder substitution in turn over a
 * working copy, so each step sees the output of the previous ones. The index overload fetches the
 * account from the list with Item and hands it to the first.
 */
#include "mail/MessageTemplate.h"

#include "accounts/TUserList.h"
#include "base/Text.h"

namespace bramik {

QByteArray ExpandTemplate(const QByteArray& templateText, const TUser& account)
{
    QByteArray t = templateText;
    t = SubstituteAll("%USERNAME%", account.userName(), t);
    t = SubstituteAll("%PASSWORD%", account.password(), t);
    t = SubstituteAll("%REALNAME%", account.realName(), t);
    t = SubstituteAll("%EMAIL%", account.email(), t);
    t = SubstituteAll("%NOTES%", account.notes(), t);
    t = SubstituteAll("%ACCOUNTSTATUS%", account.enabled ? "Enabled" : "Disabled", t);
    return t;
}

QByteArray ExpandTemplate(const QByteArray& templateText, const TUserList& users, int index)
{
    return ExpandTemplate(templateText, users.Item(index));
}

} // namespace bramik
