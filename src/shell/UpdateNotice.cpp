/*
 * Builds the status-bar update notice and starts the check that reveals it. The widget starts
 * hidden; a left click on it and activating its link both reach UpdateNoticeClick, which passes
 * m_homePage to openUrl and hides the widget again. StartUpdateCheck sets that home page before it
 * looks at checkForUpdates, then gives TCheckUp a callback: NoNewerRelease clears the status text
 * at once, and any other outcome clears it and shows the notice kUpdateNoticeDelayMs later.
 */
#include "shell/UpdateNotice.h"

#include "base/Settings.h"
#include "net/CheckUp.h"
#include "net/NetworkTools.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace bramik {

TUpdateNotice::TUpdateNotice(QWidget* parent)
    : QWidget(parent)
    , openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , m_bulb(new QLabel(this))
    , m_link(new QLabel(this))
{
    setObjectName(QStringLiteral("pnlUpdate"));
    m_bulb->setObjectName(QStringLiteral("imgUpdate"));
    m_link->setObjectName(QStringLiteral("lblUpdate"));
    m_bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    // The anchor points at "#"; only the linkActivated signal is used, so the address opened is
    // m_homePage.
    m_link->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(QLatin1String(kUpdateAvailable)));
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setToolTip(QString::fromLatin1(kUpdateAvailableHint));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->addWidget(m_bulb);
    row->addWidget(m_link);
    connect(m_link, &QLabel::linkActivated, this, [this] { UpdateNoticeClick(); });
    hide();
}

void TUpdateNotice::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        UpdateNoticeClick();
    QWidget::mouseReleaseEvent(event);
}

void TUpdateNotice::UpdateNoticeClick()
{
    // With openUrl emptied, a click only hides the notice.
    if (openUrl)
        openUrl(m_homePage);
    hide();
}

TCheckUp* StartUpdateCheck(const TSettings& settings, TUpdateNotice& notice,
                           std::function<void(const QString&)> setUpdateStatusText, int timeoutMs)
{
    notice.setHomePage(MakerUrl(settings.makerWebSite, kHomePagePath));
    if (!settings.checkForUpdates)
        return nullptr;
    setUpdateStatusText(QString::fromLatin1(kCheckingForUpdate));
    // The QPointer turns null if the notice is destroyed before the check reports, so the callback
    // never touches a deleted widget.
    QPointer<TUpdateNotice> shown(&notice);
    auto onOutcome = [shown, setUpdateStatusText](TCheckUp::Outcome outcome) {
        if (outcome == TCheckUp::Outcome::NoNewerRelease) {
            setUpdateStatusText(QString());
            return;
        }
        if (!shown)
            return;
        // The notice is the timer's context object, so a notice destroyed during the delay drops
        // the pending show.
        QTimer::singleShot(kUpdateNoticeDelayMs, shown.data(), [shown, setUpdateStatusText] {
            setUpdateStatusText(QString());
            shown->show();
        });
    };
    return new TCheckUp(MakerUrl(settings.makerWebSite, kVersionFilePath), onOutcome, &notice, timeoutMs);
}

} // namespace bramik
