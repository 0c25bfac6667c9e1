#pragma once
// Texts at the widget edge: the model keeps bytes (UTF-8), widgets show QString, and multi-line
// boxes show LF where the model keeps CR LF.
#include "base/Text.h"

#include <QByteArray>
#include <QString>

namespace bramik {

inline QString Shown(const QByteArray& text) { return QString::fromUtf8(text); }
inline QByteArray Stored(const QString& text) { return text.toUtf8(); }

// A multi-line box's text: line breaks as the box shows them (LF) and as the model keeps them (CR LF).
inline QString MemoShown(const QByteArray& text) { return Shown(text).replace(QLatin1String("\r\n"), QLatin1String("\n")); }
inline QByteArray MemoStored(const QString& text) { return SubstituteAll("\n", "\r\n", Stored(text)); }

} // namespace bramik
