/*
 * Runs the two Tools menu network queries and sends each outcome through TToolDisplay, either to
 * the information window or to the error display.
 */
#include "shell/NetworkTools.h"

#include "base/Ask.h"
#include "base/Settings.h"
#include "net/NetworkTools.h"

namespace bramik {

void GetWebServerInfo(TAsk& ask, const TToolDisplay& display, int timeoutMs)
{
    const std::optional<QString> address = ask.InputBox(QString::fromLatin1(kWebServerInfoCaption),
                                                        QString::fromLatin1(kWebServerInfoPrompt), QStringLiteral("http://"));
    if (!address)
        return;
    // The entered text is trimmed and parsed strictly. Any reply that came back is reported
    // whatever its status; only a request that got no answer at all goes to showError.
    const THttpClientReply reply = AskWebServer(QUrl(address->trimmed(), QUrl::StrictMode), timeoutMs);
    if (!reply.answered()) {
        display.showError(reply.error);
        return;
    }
    display.showInformation(QString::fromLatin1(kToolResultCaptionLine), QString::fromUtf8(WebServerReport(reply)));
}

void GetExternalIp(const TSettings& settings, const TToolDisplay& display, int timeoutMs)
{
    const TExternalIp ip = ExternalIpFrom(AskExternalIp(MakerUrl(settings.makerWebSite, kIpEchoPath), timeoutMs));
    if (!ip.error.isEmpty()) {
        display.showError(ip.error);
        return;
    }
    display.showInformation(QString::fromLatin1(kToolResultCaptionLine), QString::fromUtf8(ip.address));
}

} // namespace bramik
