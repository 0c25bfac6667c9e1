#pragma once
// Texts at the widget edge: the model keeps bytes, widgets show QString, and multi-line boxes show
// LF where the model keeps CR LF.
//
// Bytes that are UTF-8 are shown as such; any other text (projects made on Windows hold
// Windows-1252) is shown decoded as Windows-1252. What the operator types is stored as UTF-8. A
// field the operator left as it was shown gives back the very bytes it was filled with
// (StoredField), so that showing a text and storing it again never alters it.
#include "base/Text.h"

#include <QByteArray>
#include <QString>

namespace bramik {

QString Shown(const QByteArray& text);
inline QByteArray Stored(const QString& text) { return text.toUtf8(); }
// The bytes for a field that was filled with Shown(original) and now holds text: original when the
// text is still what was shown, otherwise the text as UTF-8.
QByteArray StoredField(const QString& text, const QByteArray& original);

// A multi-line box's text: line breaks as the box shows them (LF) and as the model keeps them (CR LF).
QString MemoShown(const QByteArray& text);
QByteArray MemoStored(const QString& text);
QByteArray MemoStoredField(const QString& text, const QByteArray& original);

} // namespace bramik
