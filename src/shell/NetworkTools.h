#pragma once
// The Tools menu's "Get information on web server" and "Get external IP address": each asks what
// it needs, sends its request (the window keeps running meanwhile) and shows the outcome.
#include "net/HttpClient.h"

#include <QString>

#include <functional>

namespace bramik {

class TAsk;
class TSettings;

inline constexpr auto kWebServerInfoCaption = "Get Web Server Info";
inline constexpr auto kWebServerInfoPrompt = "Enter the URL to your website.";
inline constexpr auto kToolResultCaptionLine = "The webserver returned this information:";

// Where the tools show what they found: the information window (a caption line and a text), and
// the program's error display for a request that got no answer.
struct TToolDisplay {
    std::function<void(const QString& captionLine, const QString& text)> showInformation;
    std::function<void(const QString& error)> showError;
};

// Asks for an address, sends HEAD and shows the report (status line, Server, WWW-Authenticate) for
// every answer, 401 and 404 included. Cancel at the prompt sends nothing.
void GetWebServerInfo(TAsk& ask, const TToolDisplay& display, int timeoutMs = kHttpTimeoutMs);
// Asks the maker's IP echo script and shows the address it returns.
void GetExternalIp(const TSettings& settings, const TToolDisplay& display, int timeoutMs = kHttpTimeoutMs);

} // namespace bramik
