#pragma once
// What the remote routes read from a request: its parameters, and the conversions whose failures
// end a request with status 500 and the failure's text.
#include <QByteArray>

#include <stdexcept>
#include <utility>
#include <vector>

namespace bramik {

struct THttpRequest;

// A failure inside a route. Its text goes to the client as the body of the reply with its status
// (500 unless said otherwise), so it says in words what failed and never names a file of the
// server; detail, when there is one (the failing path and the system's reason), goes only to the
// server's log and the trace.
class TRemoteError : public std::runtime_error {
public:
    explicit TRemoteError(const QByteArray& text, const QByteArray& detail = {}, int status = 500)
        : std::runtime_error(text.toStdString())
        , m_detail(detail)
        , m_status(status)
    {
    }
    const QByteArray& detail() const { return m_detail; }
    int status() const { return m_status; }

private:
    QByteArray m_detail;
    int m_status;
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
