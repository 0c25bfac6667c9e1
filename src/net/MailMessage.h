#pragma once
// One plain-text e-mail and its wire form: RFC 5322 headers (Date, From, To, Subject, Message-ID,
// X-Mailer) with RFC 2047 encoded words where a text is not ASCII, and a MIME text/plain body.
#include <QByteArray>
#include <QDateTime>

namespace bramik {

// The mail agent text sent as the "X-Mailer" header.
inline constexpr auto kMailerText = "Bramik 1.0c";

struct TMailMessage {
    QByteArray fromName;    // display name, UTF-8; may be empty
    QByteArray fromAddress; // envelope sender and From address
    QByteArray to;          // the one recipient address
    QByteArray subject;     // UTF-8, sent as written
    QByteArray body;        // plain text, UTF-8; any line ends (CR LF, LF or CR) are sent as CR LF
};

// A header value: the text itself when it is printable ASCII, otherwise UTF-8 "B" encoded words
// of at most 75 characters, folded onto continuation lines. CR and LF never survive into the
// header: they become spaces.
QByteArray EncodeHeaderText(const QByteArray& text);
// "name" <address>, the name quoted or encoded as needed; just the address when name is empty.
QByteArray FormatMailbox(const QByteArray& name, const QByteArray& address);
// RFC 5322 date-time with English day and month names and the numeric zone offset.
QByteArray FormatMailDate(const QDateTime& when);
// <random.time@domain>, the domain taken from the sender address when it is a plain host name.
QByteArray NewMessageId(const QByteArray& fromAddress);
// Quoted-printable body (RFC 2045), lines at most 76 characters; input lines end in CR LF.
QByteArray EncodeQuotedPrintable(const QByteArray& crlfText);
// The body's line ends as CR LF, with a final CR LF.
QByteArray NormaliseLineEnds(const QByteArray& text);

// The whole message as it goes after DATA (before dot-stuffing, which the transport does). The
// body goes as 7bit when it is ASCII with short lines, as quoted-printable otherwise.
QByteArray ComposeMessage(const TMailMessage& message, const QDateTime& date, const QByteArray& messageId);

// Whether an address can go into the envelope and the header as it is: no CR, LF, NUL, < or >.
bool IsSendableAddress(const QByteArray& address);

} // namespace bramik
