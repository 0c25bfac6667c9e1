#pragma once
// The program's way of asking: Qt message boxes.
#include "base/Ask.h"

class QWidget;

namespace bramik {

class TQtAsk final : public TAsk {
public:
    explicit TQtAsk(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }
    int MessageBox(const QString& text, const QString& caption, int flags) override;

private:
    QWidget* m_owner;
};

} // namespace bramik
