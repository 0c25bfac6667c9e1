#pragma once
// Asking the operator: message boxes (text, caption, flags -> result code). The program answers
// with dialogs, tests and the command-line tool with scripted answers.
#include <QString>
#include <QStringList>

#include <optional>

namespace bramik {

namespace MessageFlags {
inline constexpr int Error = 16;              // error icon, OK
inline constexpr int Warning = 48;            // warning icon, OK
inline constexpr int Information = 64;        // information icon, OK
inline constexpr int QuestionYesNoCancel = 35; // question icon, Yes/No/Cancel
inline constexpr int InformationOkCancel = 65; // information icon, OK/Cancel
inline constexpr int WarningOkCancel = 49;     // warning icon, OK/Cancel
inline constexpr int WarningYesNoCancel = 51;  // warning icon, Yes/No/Cancel
inline constexpr int WarningYesNo = 52;        // warning icon, Yes/No
}

namespace MessageResult {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}

class TAsk {
public:
    virtual ~TAsk() = default;
    virtual int MessageBox(const QString& text, const QString& caption, int flags) = 0;
    // The one-line input box: the text entered, or nothing when the operator cancelled.
    virtual std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultText) = 0;
    // The standard file dialogs: the chosen path, or an empty text when the operator cancelled.
    // filter is in the dialogs' own form, e.g. "Bramik Users File (*.bpj)".
    virtual QString OpenFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString SaveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
};

} // namespace bramik
