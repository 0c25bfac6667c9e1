#include "shell/TLinkLabel.h"

#include <QMouseEvent>

namespace bramik {

TLinkLabel::TLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    showAsLink();
}

void TLinkLabel::showAsLink()
{
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, p.color(QPalette::Active, QPalette::Link));
    p.setColor(QPalette::Inactive, QPalette::WindowText, p.color(QPalette::Inactive, QPalette::Link));
    setPalette(p);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QLabel::changeEvent(event);
}

} // namespace bramik
