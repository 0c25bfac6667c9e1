#pragma once
// The ask interface for unattended pictures: no window may wait for an answer, so every question is
// written to standard error, counted, and answered as if the operator had cancelled.
#include "base/Ask.h"

#include <QTextStream>

namespace bramik::shots {

class TQuietAsk final : public TAsk {
public:
    int asked = 0;

    int MessageBox(const QString& text, const QString& caption, int) override
    {
        note(caption + QStringLiteral(": ") + text);
        return MessageResult::Cancel;
    }
    std::optional<QString> InputBox(const QString& caption, const QString& prompt, const QString&) override
    {
        note(caption + QStringLiteral(": ") + prompt);
        return std::nullopt;
    }
    QString OpenFileName(const QString& caption, const QString&, const QString&) override { return note(caption); }
    QString SaveFileName(const QString& caption, const QString&, const QString&) override { return note(caption); }

private:
    QString note(const QString& what)
    {
        ++asked;
        QTextStream(stderr) << "unexpected question: " << what << '\n';
        return QString();
    }
};

} // namespace bramik::shots
