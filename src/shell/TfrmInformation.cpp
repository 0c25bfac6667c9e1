/*
 * Shows a modal dialog with a caption line and a memo text. ShowInformation makes a window on the
 * heap, fills it, and runs it with exec. WA_DeleteOnClose releases the window once it closes, so
 * the pointer is never touched after exec. The OK button accepts the dialog.
 */
#include "shell/TfrmInformation.h"

#include "base/ShownText.h"
#include "ui_TfrmInformation.h"

namespace bramik {

TfrmInformation::TfrmInformation(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfrmInformation>())
{
    ui->setupUi(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmInformation::btnOKClick);
}

TfrmInformation::~TfrmInformation() = default;

void TfrmInformation::setInformation(const QString& captionLine, const QByteArray& text)
{
    ui->lblCaption->setText(captionLine);
    // The bytes go through MemoShown before they reach the memo, so the widget holds their shown
    // form, not the raw bytes.
    ui->memInformation->setPlainText(MemoShown(text));
}

QString TfrmInformation::captionLine() const { return ui->lblCaption->text(); }
QString TfrmInformation::informationText() const { return ui->memInformation->toPlainText(); }

void TfrmInformation::btnOKClick() { accept(); }

void TfrmInformation::ShowInformation(QWidget* owner, const QString& captionLine, const QByteArray& text)
{
    auto* window = new TfrmInformation(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setInformation(captionLine, text);
    window->exec();
}

} // namespace bramik
