/*
 * Checks user names against the rules of the project and the password file. UserNameRefusal judges
 * one name being entered. LeftOutOfPasswordFile lists the enabled accounts the password file
 * cannot hold. LeftOutText turns one such entry into a line for the operator.
 */
#include "accounts/UserNames.h"

#include "accounts/TUserList.h"
#include "base/ShownText.h"

#include <QSet>

namespace bramik {

namespace {
// The name on one line, line breaks made visible.
QString oneLine(const QByteArray& name)
{
    QByteArray visible = name;
    // Escaping keeps a name with CR or LF on one message line.
    visible.replace("\r", "\\r").replace("\n", "\\n");
    return Shown(visible);
}

bool holdsColon(const QByteArray& name) { return name.contains(':'); }
}

std::optional<QString> UserNameRefusal(const TUserList& users, const QByteArray& name, int ownIndex)
{
    // The name is cut as storing it would cut it, so it is compared with the stored names as it
    // will stand.
    const QByteArray stored = CutText(name);
    // An account keeping its own unchanged name is always accepted, even if that name would now be
    // refused.
    if (ownIndex >= 0 && ownIndex < users.Count() && users.Item(ownIndex).userName() == stored)
        return std::nullopt;
    if (HoldsLineBreak(stored))
        return QStringLiteral("A user name cannot contain a line break. Please enter it on one line.");
    if (stored.startsWith('%'))
        return QStringLiteral("A user name cannot begin with \"%\": such names are reserved for the project's settings.");
    if (holdsColon(stored))
        return QStringLiteral("A user name cannot contain \":\": the password file separates the user name from "
                              "the password with it.");
    // The comparison is byte for byte, so "Ann" and "ann" count as different.
    for (int i = 0; i < users.Count(); ++i) {
        if (i != ownIndex && users.Item(i).userName() == stored)
            return QStringLiteral("The user name \"%1\" is taken by another account. User names must differ "
                                  "(letter case counts).")
                .arg(oneLine(stored));
    }
    return std::nullopt;
}

std::vector<TLeftOutAccount> LeftOutOfPasswordFile(const TUserList& users)
{
    std::vector<TLeftOutAccount> leftOut;
    QSet<QByteArray> written;
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& user = users.Item(i);
        // Disabled accounts are not written, so they are never reported.
        if (!user.enabled)
            continue;
        const QByteArray& name = user.userName();
        // Names with a line break or colon are not added to written, so a repeat of such a name
        // gets the same reason again instead of Duplicate.
        if (HoldsLineBreak(name))
            leftOut.push_back({ i, name, TLeftOutAccount::LineBreak });
        else if (holdsColon(name))
            leftOut.push_back({ i, name, TLeftOutAccount::Colon });
        else if (written.contains(name))
            leftOut.push_back({ i, name, TLeftOutAccount::Duplicate });
        else
            written.insert(name);
    }
    return leftOut;
}

QString LeftOutText(const TLeftOutAccount& account)
{
    QString why;
    switch (account.reason) {
    case TLeftOutAccount::LineBreak: why = QStringLiteral("the name holds a line break"); break;
    case TLeftOutAccount::Colon: why = QStringLiteral("the name holds \":\""); break;
    case TLeftOutAccount::Duplicate: why = QStringLiteral("an earlier account has the same name"); break;
    }
    // The result reads like: ann (an earlier account has the same name).
    return oneLine(account.userName) + QStringLiteral(" (") + why + QLatin1Char(')');
}

} // namespace bramik
