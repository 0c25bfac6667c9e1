#pragma once
// A label drawn as a link that reports a click. Its text stays plain (never read as markup), so
// project data such as a resource name is shown exactly as typed.
#include <QLabel>

namespace bramik {

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    // An inactive label is plain text: drawn as a label, with no hand cursor, and never clicked.
    void setLinkActive(bool active);
    bool linkActive() const { return m_active; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showAsLink();

    bool m_active = true;
};

} // namespace bramik
