#pragma once
// The forgotten-password message and the two lookups the remote server needs. Plain functions,
// no widgets: the remote server calls them on its own threads.
#include "net/SmtpClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bramik {

class TSettings;
class TUser;
class TUserList;

// The address syntax check: an unquoted (dotted atoms) or quoted local part, "@", and a domain of
// at least two labels, each starting with a letter, holding letters, digits and inner hyphens.
bool CheckEmailAddress(const QByteArray& text);

// Index of the first account whose e-mail equals address when both are taken in lower case;
// -1 when none does.
int FindAccountByEmail(const TUserList& users, const QByteArray& address);

// The SMTP account the settings name (host, port, user, password); caFile is trusted besides the
// system's certificates (empty in the program, a private CA in tests).
TSmtpAccount SmtpAccountFrom(const TSettings& settings, const QString& caFile = QString());

// The forgotten-password message for the account that owns address: to its e-mail as stored,
// from the settings' sender, subject sendPassEmailSubj as stored, body sendPassEmailText filled
// for that account. Nothing when the address fails the check or no account owns it.
std::optional<TMailMessage> PasswordMessage(const TSettings& settings, const TUserList& users,
                                            const QByteArray& address);
// The same message for an account already found.
TMailMessage PasswordMessageFor(const TSettings& settings, const TUser& account);

// Connects, sends message, disconnects (whether it went out or not). One message at a time across
// the whole program: concurrent callers wait their turn. On failure error gets the message
// followed by the system's text in parentheses.
bool SendMailOnce(const TSmtpAccount& account, const TMailMessage& message, QString* error);

// PasswordMessage, then SendMailOnce. Returns false with an empty error when there is nothing to
// send (bad address, no account), and with a reason when no SMTP server is set or sending failed.
// Reads users only while building the message; callers that share the list with other threads
// may instead build the message under their lock and call SendMailOnce after releasing it.
bool SendPasswordMail(const TSettings& settings, const TUserList& users, const QByteArray& address,
                      QString* error, const QString& caFile = QString());

} // namespace bramik
