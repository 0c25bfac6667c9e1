#pragma once
// The shared key of the remote management server: when it is fit to open the server, how to make
// a strong one, and how to compare one without telling an attacker how close a guess came.
#include <QByteArray>
#include <QString>

namespace bramik {

// The key every installation ships with; a server guarded by it is open to anyone.
inline constexpr auto kShippedRemoteKey = "7C2B";

// Why the server must not start with this key; empty when the key will do.
QString RemoteKeyProblem(const QByteArray& key);

// A new random key of letters and digits (about 143 bits) from the system's cryptographic generator.
// Every character is safe in a URL, so links carry it unchanged.
QByteArray GenerateRemoteKey(int length = 24);

// Byte-for-byte comparison whose time depends only on the lengths, not on where the texts differ.
bool KeysEqual(const QByteArray& given, const QByteArray& expected);

} // namespace bramik
