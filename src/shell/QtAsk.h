/*
 * Declares the Qt form of TAsk: a message box, an optional text prompt, and open and save
 * file-name queries. All four share one owner widget pointer.
 */
#pragma once
// The program's way of asking: Qt message boxes.
#include "base/Ask.h"

class QWidget;

namespace bramik {

class TQtAsk final : public TAsk {
public:
    // The owner may be null and can be replaced at any time through setOwner. The class never
    // deletes it.
    explicit TQtAsk(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }
    int MessageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultText) override;
    QString OpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& folder, const QString& filter) override;

private:
    QWidget* m_owner;
};

} // namespace bramik
