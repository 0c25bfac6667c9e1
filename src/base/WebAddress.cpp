/*
 * Trims typed text and lets QUrl::fromUserInput supply a missing scheme; an invalid result, any
 * scheme but http or https, or an empty host gives empty bytes.
 */
#include "base/WebAddress.h"

#include <QString>
#include <QUrl>

namespace bramik {

QByteArray WebAddressOf(const QByteArray& text)
{
    const QString typed = QString::fromUtf8(text).trimmed();
    if (typed.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(typed);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return url.toEncoded();
}

} // namespace bramik
