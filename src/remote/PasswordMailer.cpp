#include "remote/PasswordMailer.h"

#include "accounts/TUser.h"
#include "accounts/TUserList.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "mail/PasswordMail.h"

namespace bramik {

void SendPasswordTo(const TSettings& settings, const QByteArray&, const TUser& account, const QString& caFile)
{
    // The route found the account by the address; the message is built from its copy, so the
    // shared list is not needed any more.
    QString error;
    if (!SendMailOnce(SmtpAccountFrom(settings, caFile), PasswordMessageFor(settings, account), &error))
        trace(QStringLiteral("SendPasswordMail: ") + error);
}

TPasswordMailer MakePasswordMailer(std::function<TSettings()> settings, QString caFile)
{
    TPasswordMailer mailer;
    mailer.checkAddress = [](const QByteArray& address) { return CheckEmailAddress(address); };
    mailer.findAccount = [](const TUserList& users, const QByteArray& address, bool& found) {
        const int i = FindAccountByEmail(users, address);
        found = i >= 0;
        return found ? users.Item(i) : TUser();
    };
    mailer.send = [settings = std::move(settings), caFile](const QByteArray& address, const TUser& account) {
        SendPasswordTo(settings(), address, account, caFile);
    };
    return mailer;
}

} // namespace bramik
