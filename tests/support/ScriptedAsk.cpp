/*
 * Turns each TAsk call into a TAsked record, which is logged, passed to the whileAsking action and
 * answered by the front of the script.
 */
#include "support/ScriptedAsk.h"

#include <QTest>

namespace bramik::test {

QVariant TScriptedAsk::next(const TAsked& question)
{
    m_asked.append(question);
    if (m_whileAsking)
        m_whileAsking(question);
    if (m_answers.empty()) {
        // The question is already logged. qFail marks the test failed, and the invalid reply then
        // falls back to Cancel, no input or an empty path.
        QTest::qFail(qPrintable(QStringLiteral("unexpected %1: \"%2\" (%3)").arg(question.kind, question.text, question.caption)),
                     __FILE__, __LINE__);
        return {};
    }
    QVariant reply = m_answers.front();
    m_answers.pop_front();
    return reply;
}

QString TScriptedAsk::nextPath(const TAsked& question)
{
    const QVariant reply = next(question);
    return reply.isValid() ? reply.toString() : QString();
}

int TScriptedAsk::MessageBox(const QString& text, const QString& caption, int flags)
{
    const QVariant reply = next({ QStringLiteral("message"), text, caption, flags, {} });
    return reply.isValid() ? reply.toInt() : MessageResult::Cancel;
}

std::optional<QString> TScriptedAsk::InputBox(const QString& caption, const QString& prompt, const QString& defaultText)
{
    const QVariant reply = next({ QStringLiteral("input"), prompt, caption, 0, defaultText });
    if (!reply.isValid())
        return std::nullopt;
    return reply.toString();
}

// The folder argument is neither recorded nor used; the filter goes in the text field.
QString TScriptedAsk::OpenFileName(const QString& caption, const QString&, const QString& filter)
{
    return nextPath({ QStringLiteral("open"), filter, caption, 0, {} });
}

QString TScriptedAsk::SaveFileName(const QString& caption, const QString&, const QString& filter)
{
    return nextPath({ QStringLiteral("save"), filter, caption, 0, {} });
}

} // namespace bramik::test
