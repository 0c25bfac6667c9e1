/*
 * Implements TAsk's prompts with Qt's modal dialogs, each parented to m_owner.
 */
#include "shell/QtAsk.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace bramik {

int TQtAsk::MessageBox(const QString& text, const QString& caption, int flags)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(caption);
    box.setText(text);
    // flags packs the icon in its high nibble and the buttons in its low one; e.g. 36 = 32 + 4
    // gives a Question icon with Yes and No. Unknown values fall back to no icon and a lone Ok.
    switch (flags & 0xF0) {
    case 16: box.setIcon(QMessageBox::Critical); break;
    case 32: box.setIcon(QMessageBox::Question); break;
    case 48: box.setIcon(QMessageBox::Warning); break;
    case 64: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (flags & 0x0F) {
    case 1: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case 3: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case 4: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // Any button other than Cancel, Yes or No, Ok included, is reported as Ok.
    switch (box.exec()) {
    case QMessageBox::Cancel: return MessageResult::Cancel;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    default: return MessageResult::Ok;
    }
}

std::optional<QString> TQtAsk::InputBox(const QString& caption, const QString& prompt, const QString& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_owner, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // Only Cancel gives nullopt; accepting an empty field returns an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

QString TQtAsk::OpenFileName(const QString& caption, const QString& folder, const QString& filter)
{
    // Empty when the user cancels the dialog.
    return QFileDialog::getOpenFileName(m_owner, caption, folder, filter);
}

QString TQtAsk::SaveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(m_owner, caption, folder, filter);
}

} // namespace bramik
