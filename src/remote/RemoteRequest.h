#pragma once
// What the remote routes read from a request: its parameters, and the conversions whose failures
// end a request with status 500 and the failure's text.
#include <QByteArray>

#include <stdexcept>
#include <utility>
#include <vector>

namespace bramik {

struct THttpRequest;

// A failure inside a route; its text goes to the client as the body of a 500 reply.
class TRemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit TRemoteError(const QByteArray& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// The decoded name=value pairs of a request: for a url-encoded POST the body's fields first, then
// the query string's. Names are looked up without regard to letter case; the first pair wins.
class TRequestParams {
public:
    TRequestParams() = default;
    explicit TRequestParams(const THttpRequest& request);

    QByteArray value(const QByteArray& name) const; // empty when missing
    bool has(const QByteArray& name) const;

    // Appends the pairs of an url-encoded text ("a=1&b=x+y%21").
    void addEncoded(const QByteArray& text);

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_pairs;
};

// A decimal integer ("-12", "+3"); anything else fails with "'%s' is not a valid integer value".
int ToInteger(const QByteArray& text);
// "0" false, other numbers true, "true"/"false" in any letter case; anything else fails with
// "'%s' is not a valid boolean value".
bool ToBoolean(const QByteArray& text);
// "List index out of bounds (%d)" unless 0 <= index < count.
void CheckIndex(int index, int count);

// The request line for logs and the trace: the values of the key and password parameters become
// "*****", so that no secret is written out.
QByteArray RedactedRequestLine(const QByteArray& requestLine);

} // namespace bramik
