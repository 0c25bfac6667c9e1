/*
 * Tells the operator, before a password file is written, which accounts LeftOutOfPasswordFile
 * excludes, and asks whether to go on.
 */
#include "protection/LeftOutNames.h"

#include "accounts/TUserList.h"
#include "accounts/UserNames.h"
#include "base/Ask.h"

namespace bramik {

QString LeftOutWarning(const TUserList& users)
{
    const std::vector<TLeftOutAccount> leftOut = LeftOutOfPasswordFile(users);
    if (leftOut.empty())
        return {};
    // Each left-out account follows the heading on its own indented CR LF line.
    QString text = QStringLiteral("These accounts will be left out of the password file, so they cannot log in:\r\n");
    for (const TLeftOutAccount& account : leftOut)
        text += QStringLiteral("\r\n  ") + LeftOutText(account);
    return text;
}

bool ConfirmLeftOutNames(const TUserList& users, TAsk& ask)
{
    const QString warning = LeftOutWarning(users);
    if (warning.isEmpty())
        return true;
    // Only OK lets writing go on; Cancel or any other result returns false.
    return ask.MessageBox(warning + QStringLiteral("\r\n\r\nEdit these user names to include them. Write the "
                                                   "password file without them?"),
                          QStringLiteral("User names left out"), MessageFlags::WarningOkCancel)
           == MessageResult::Ok;
}

} // namespace bramik
