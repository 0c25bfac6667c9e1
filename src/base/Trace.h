#pragma once
// The diagnostic trace: fixed lines the program writes for its developers while the switch is on.
// Lines are kept in memory (oldest first) and echoed to standard error; nothing goes to a file.
#include <QString>
#include <QStringList>

namespace bramik {

void setTraceEnabled(bool on);
bool traceEnabled();
// Appends one line when the switch is on; does nothing otherwise. Never fails, never blocks for long.
void trace(const QString& text);
QStringList traceLines();
void clearTrace();

} // namespace bramik
