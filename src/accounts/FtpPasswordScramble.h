#pragma once
// The reversible scrambling of the FTP password inside project files. Stored projects depend on
// the substitution table: it must never change.
#include <QByteArray>

namespace bramik {

QByteArray ScrambleFtpPassword(const QByteArray& plain);
QByteArray UnscrambleFtpPassword(const QByteArray& scrambled);

} // namespace bramik
