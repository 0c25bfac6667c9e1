#include "protection/LeftOutNames.h"

#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "protection/PasswordFile.h"

namespace bramik {

bool ConfirmLeftOutNames(const TUserList& users, bool useMD5, TAsk& ask)
{
    if (useMD5)
        return true;
    const QList<QByteArray> names = LineBreakUserNames(users);
    if (names.isEmpty())
        return true;
    QString text = QStringLiteral("These user names hold a line break and will be left out of the password "
                                  "file, so their accounts cannot log in:\r\n");
    for (QByteArray name : names) {
        // Shown on one line each, the breaks made visible.
        name.replace("\r", "\\r").replace("\n", "\\n");
        text += QStringLiteral("\r\n  ") + QString::fromUtf8(name);
    }
    text += QStringLiteral("\r\n\r\nEdit these user names to include them. Write the password file without them?");
    return ask.MessageBox(text, QStringLiteral("User names left out"),
                          MessageFlags::WarningOkCancel) == MessageResult::Ok;
}

} // namespace bramik
