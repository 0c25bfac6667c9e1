/*
 * Reads a request's name=value pairs from an url-encoded POST body and the query string, and
 * converts texts to integers and booleans, throwing TRemoteError with client-facing text on
 * failure. It also masks secret parameters in request lines, using the same decoding to recognise
 * their names.
 */
#include "remote/RemoteRequest.h"

#include "net/HttpServer.h"

#include <QByteArrayList>

#include <cctype>

namespace bramik {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a space and "%XX" a byte; a "%" without two hex digits stays as it is (Qt's own decoder
// turns it into some other byte).
QByteArray decoded(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits so that the loop's increment moves past the escape; e.g. "%2B"
            // gives 2 * 16 + 11 = 43.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool isSecretName(const QByteArray& name)
{
    // Decoding and lowering first means a secret name is still recognised when written in another
    // letter case or with percent escapes.
    const QByteArray n = decoded(name).toLower();
    return n == "authkey" || n == "pass" || n == "password";
}

} // namespace

TRequestParams::TRequestParams(const THttpRequest& request)
{
    // The media type is matched by prefix after trimming and lowering, so a charset parameter is
    // allowed. Body pairs go in first, so on a duplicate name value() returns the body's.
    if (request.method == "POST"
        && request.header("Content-Type").trimmed().toLower().startsWith("application/x-www-form-urlencoded"))
        addEncoded(request.body);
    const qsizetype question = request.target.indexOf('?');
    if (question >= 0)
        addEncoded(request.target.mid(question + 1));
}

void TRequestParams::addEncoded(const QByteArray& text)
{
    // Splitting before decoding keeps an escaped '&' inside a value. Empty pieces, as in
    // "a=1&&b=2", are skipped, and a piece without '=' becomes a name with an empty value.
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            m_pairs.emplace_back(decoded(pair), QByteArray());
        else
            m_pairs.emplace_back(decoded(pair.left(eq)), decoded(pair.mid(eq + 1)));
    }
}

QByteArray TRequestParams::value(const QByteArray& name) const
{
    // Only the first match counts. A missing name and one sent empty both give an empty result,
    // which has() tells apart.
    for (const auto& [n, v] : m_pairs)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool TRequestParams::has(const QByteArray& name) const
{
    for (const auto& pair : m_pairs)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int ToInteger(const QByteArray& text)
{
    bool ok = false;
    // Example: "+3" becomes "3", and "-12" passes the first- and last-character checks; " 3" or
    // "3x" fail them, leaving ok false.
    const QByteArray digits = text.startsWith('+') ? text.mid(1) : text;
    int value = 0;
    // toInt alone would take surrounding blanks; a value is only its digits and one sign.
    if (!digits.isEmpty() && (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')
        && std::isdigit(static_cast<unsigned char>(digits.back())))
        value = digits.toInt(&ok, 10);
    if (!ok)
        throw TRemoteError("'" + text + "' is not a valid integer value");
    return value;
}

bool ToBoolean(const QByteArray& text)
{
    const QByteArray lower = text.toLower();
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    bool ok = false;
    const QByteArray t = text.trimmed();
    // A text with leading or trailing blanks is refused rather than parsed; "2" gives true and "0"
    // gives false.
    const double number = t == text ? text.toDouble(&ok) : 0.0;
    if (!ok)
        throw TRemoteError("'" + text + "' is not a valid boolean value");
    return number != 0.0;
}

void CheckIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw TRemoteError("List index out of bounds (" + QByteArray::number(index) + ")");
}

QByteArray RedactedRequestLine(const QByteArray& requestLine)
{
    const qsizetype question = requestLine.indexOf('?');
    if (question < 0)
        return requestLine;
    // The query ends at the space before the protocol, or at the line's end when there is none.
    // E.g. "?a=1&Pass=x HTTP/1.1" becomes "?a=1&Pass=***** HTTP/1.1", and pieces without '=' stay
    // as they are.
    qsizetype end = requestLine.indexOf(' ', question);
    if (end < 0)
        end = requestLine.size();
    QByteArrayList pairs = requestLine.mid(question + 1, end - question - 1).split('&');
    for (QByteArray& pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        if (eq >= 0 && isSecretName(pair.left(eq)))
            pair = pair.left(eq + 1) + "*****";
    }
    return requestLine.left(question + 1) + pairs.join('&') + requestLine.mid(end);
}

} // namespace bramik
