#pragma once
// Asking the operator: message boxes (text, caption, flags -> result code). The program answers
// with dialogs, tests and the command-line tool with scripted answers.
#include <QString>

namespace bramik {

namespace MessageFlags {
inline constexpr int Error = 16;              // error icon, OK
inline constexpr int Warning = 48;            // warning icon, OK
inline constexpr int Information = 64;        // information icon, OK
inline constexpr int QuestionYesNoCancel = 35; // question icon, Yes/No/Cancel
inline constexpr int InformationOkCancel = 65; // information icon, OK/Cancel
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
};

} // namespace bramik
