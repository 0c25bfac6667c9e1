#pragma once
// The forgotten-password mail of "/sendpassword", built on the mail subsystem.
#include "remote/RemoteDispatcher.h"

#include <QString>

#include <functional>

namespace bramik {

// Builds the message for account (the copy the route found) from settings and sends it on one
// connection; a failure is traced. caFile: a certificate trusted besides the system's (tests).
void SendPasswordTo(const TSettings& settings, const QByteArray& address, const TUser& account,
                    const QString& caFile = QString());

// The mailer: address check, account look-up, and SendPasswordTo with the settings settings()
// returns when the mail goes out (called on the thread that calls send).
TPasswordMailer MakePasswordMailer(std::function<TSettings()> settings, QString caFile = QString());

} // namespace bramik
