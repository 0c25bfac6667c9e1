#pragma once
// Text helpers shared by every subsystem. Texts are byte strings in the system's 8-bit encoding
// (UTF-8 here); no function in this file converts them.
#include <QByteArray>
#include <QList>

namespace bramik {

// The most bytes an account or settings text may hold.
inline constexpr int kMaxTextBytes = 255;

// Replaces every occurrence of pattern in text, left to right, case-sensitively. What a replacement
// inserts is never scanned again by the same call, and occurrences never overlap. pattern must not
// be empty.
QByteArray SubstituteAll(const QByteArray& pattern, const QByteArray& replacement, const QByteArray& text);

// One placeholder and the text it stands for.
struct TPlaceholderFill {
    QByteArray placeholder; // not empty
    QByteArray value;
};
// Fills a template in one pass, left to right: where several placeholders begin at one place the
// first listed wins. A value put into the text is never scanned again, so a value that holds a
// placeholder ("%%AUTHKEY%%" typed into a field) stays exactly as it was given.
QByteArray FillPlaceholders(const QByteArray& text, const QList<TPlaceholderFill>& fills);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 character: the cut falls at the last
// whole character at or below the limit. A text within the limit comes back unchanged.
QByteArray CutText(const QByteArray& text, int maxBytes = kMaxTextBytes);

// True when text holds a CR or an LF: a site setting or user name that would start a new line in a
// file made from it.
bool HoldsLineBreak(const QByteArray& text);

// A backslash, CR, LF or tab written as \\, \r, \n or \t, so that any text stays on one line of a
// line-based file (the settings file, bramik-cli list).
QByteArray BackslashEscaped(const QByteArray& value);

// The lines of a text: CR LF, LF or CR end a line; a break at the very end opens no further line.
QList<QByteArray> SplitLines(const QByteArray& text);

// The lines joined, each followed by CR LF (the last one included): how every text file is written.
QByteArray JoinLinesCrLf(const QList<QByteArray>& lines);

} // namespace bramik
