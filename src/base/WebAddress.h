#pragma once
// Addresses the program turns into links (the project's URL on the remote pages and in the
// window): only http: and https: addresses. Anything else a project may hold ("javascript:…",
// "data:…", a file) is shown as text and never handed to a browser.
#include <QByteArray>

namespace bramik {

// The http: or https: address that text stands for, encoded as a browser gets it; an address
// without a scheme ("www.example.org/members/") is taken as http:. Empty when text is no such
// address.
QByteArray WebAddressOf(const QByteArray& text);

} // namespace bramik
