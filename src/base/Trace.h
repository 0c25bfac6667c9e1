#pragma once
// The diagnostic trace: fixed lines the program writes for its developers while the switch is on.
// Lines are echoed to standard error and the latest of them kept in memory (oldest first), so a
// process that traces for days keeps a bounded tail; nothing goes to a file.
#include <QString>
#include <QStringList>

namespace bramik {

// What the trace keeps in memory: at most this many lines and this many characters in all; the
// oldest lines go first. A single longer line is kept cut to the character limit.
inline constexpr qsizetype kTraceLinesKept = 10000;
inline constexpr qsizetype kTraceCharsKept = 1024 * 1024;

void setTraceEnabled(bool on);
bool traceEnabled();
// Appends one line when the switch is on; does nothing otherwise. Never fails, never blocks for long.
void trace(const QString& text);
QStringList traceLines();
void clearTrace();

} // namespace bramik
