#pragma once
// An ask interface for tests: records every question and answers from a script, in order.
// A question asked when the script is empty fails the test, so no prompt goes unnoticed.
#include "base/Ask.h"

#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>

namespace bramik::test {

struct TAsked {
    QString kind;    // "message", "input", "open", "save"
    QString text;    // message text or input prompt
    QString caption;
    int flags = 0;   // message boxes only
    QString defaultText; // the input box's initial text
};

class TScriptedAsk final : public TAsk {
public:
    // Answers: an int for a message box, a QString for the dialogs and the input box; an invalid
    // QVariant cancels an input box or a file dialog.
    void answer(const QVariant& reply) { m_answers.push_back(reply); }
    const QList<TAsked>& asked() const { return m_asked; }
    void clear() { m_asked.clear(); m_answers.clear(); }
    bool scriptUsedUp() const { return m_answers.empty(); }
    // Runs while each question is up, before the answer is given (to act while a box shows).
    void whileAsking(std::function<void(const TAsked&)> action) { m_whileAsking = std::move(action); }

    int MessageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;
    QString OpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& folder, const QString& filter) override;

private:
    QVariant next(const TAsked& question);
    QString nextPath(const TAsked& question);

    QList<TAsked> m_asked;
    std::deque<QVariant> m_answers;
    std::function<void(const TAsked&)> m_whileAsking;
};

} // namespace bramik::test
