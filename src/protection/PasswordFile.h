#pragma once
// The password file (.htpasswd): one line "user:hash" CR LF per enabled account, in list order.
#include "base/SafeFileWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace bramik {

// The password file as the program writes it into its data folder (and into an export folder).
inline constexpr auto kPasswordTempName = "~htpasswd.tmp";

class TUserList;

// Makes a password file with Apache MD5 hashes through Apache's own htpasswd tool, leaving out the
// accounts LeftOutOfPasswordFile (accounts/UserNames) names.
class TMD5PasswordFileMaker {
public:
    virtual ~TMD5PasswordFileMaker() = default;
    virtual void MakePasswordFile(const TUserList& users, const QString& target) = 0;
};

// Raised when MD5 hashes are asked for and no maker is at hand.
class TNoMD5Maker : public std::runtime_error {
public:
    TNoMD5Maker();
};

// The password file's text with DES crypt(3) hashes. The accounts LeftOutOfPasswordFile names
// (accounts/UserNames) get no line; their names are added to leftOut (when given).
QByteArray PasswordFileText(const TUserList& users, QList<QByteArray>* leftOut = nullptr);

// Writes the password file at target, replacing it whole (TFileError naming it on failure). With
// useMD5 the job goes to md5 (TNoMD5Maker when there is none). Returns the names left out.
// A Scratch target (the program's own temporary copy) is replaced whole but not synced.
QList<QByteArray> WritePasswordFile(const TUserList& users, const QString& target, bool useMD5 = false,
                                    TMD5PasswordFileMaker* md5 = nullptr, Durability durability = Durability::Synced);

} // namespace bramik
