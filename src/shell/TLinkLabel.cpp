/*
 * Makes a QLabel look and act like a link. showAsLink sets the cursor, underline and text colour
 * from the active flag. A left-button release inside an active label emits clicked.
 */
#include "shell/TLinkLabel.h"

#include <QApplication>
#include <QMouseEvent>

namespace bramik {

TLinkLabel::TLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    showAsLink();
}

void TLinkLabel::showAsLink()
{
    // A disabled label gets the arrow cursor even when active. changeEvent applies the same rule
    // again when enablement changes.
    setCursor(isEnabled() && m_active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QFont f = font();
    f.setUnderline(m_active);
    setFont(f);
    QPalette p = palette();
    const QPalette plain = QApplication::palette(this);
    // Only the Active and Inactive groups are recoloured, so the Disabled group keeps its own text
    // colour.
    for (const auto group : { QPalette::Active, QPalette::Inactive })
        p.setColor(group, QPalette::WindowText,
                   m_active ? p.color(group, QPalette::Link) : plain.color(group, QPalette::WindowText));
    setPalette(p);
}

void TLinkLabel::setLinkActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    showAsLink();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the label, after the press was dragged away, does not count as a click.
    if (m_active && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() && m_active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QLabel::changeEvent(event);
}

} // namespace bramik
