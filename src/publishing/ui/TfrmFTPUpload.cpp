/*
 * Wires TFtpApply's signals to the panel's widgets and passes on those the host window handles, so
 * the panel keeps no apply state of its own beyond m_apply. Log lines go to Memo1, the status text
 * to lblStatus, progress text to the host's status bar, and the enabling signals to the buttons or
 * the host. Try Again resets the animation and image before running the apply again.
 */
#include "publishing/ui/TfrmFTPUpload.h"

#include "ui_TfrmFTPUpload.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>

namespace bramik {

TfrmFTPUpload::TfrmFTPUpload(const QString& dataFolder, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmFTPUpload>())
    , m_apply(dataFolder)
{
    ui->setupUi(this);
    ui->Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Past this count the editor drops its oldest lines, matching the apply's own log bound.
    ui->Memo1->setMaximumBlockCount(int(TFtpApply::kMaxLogLines)); // the log's own bound

    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmFTPUpload::btnCancelClick);
    connect(ui->btnTryAgain, &QPushButton::clicked, this, &TfrmFTPUpload::btnTryAgainClick);

    connect(&m_apply, &TFtpApply::logCleared, ui->Memo1, &QPlainTextEdit::clear);
    connect(&m_apply, &TFtpApply::lineAdded, this,
            [this](const QByteArray& line) { ui->Memo1->appendPlainText(QString::fromUtf8(line)); });
    // The text goes in at the end without a new block, so it continues the last line; inserting
    // through a copy of the cursor leaves the editor's own cursor where it was.
    connect(&m_apply, &TFtpApply::lastLineExtended, this, [this](const QByteArray& text) {
        QTextCursor cursor = ui->Memo1->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString::fromUtf8(text));
    });
    connect(&m_apply, &TFtpApply::statusChanged, this,
            [this](const QByteArray& text) { ui->lblStatus->setText(QString::fromUtf8(text)); });
    connect(&m_apply, &TFtpApply::progressChanged, this, [this](const QByteArray& text) {
        emit statusBarText(QString::fromUtf8(text));
    });
    // Stopping only hides the animation; the still image appears when stillImageShown calls
    // showOutcome.
    connect(&m_apply, &TFtpApply::animationRunning, this, [this](bool running) {
        ui->Animate1->setVisible(running);
        if (running)
            ui->imgFtpStill->hide();
    });
    connect(&m_apply, &TFtpApply::stillImageShown, this, &TfrmFTPUpload::showOutcome);
    connect(&m_apply, &TFtpApply::cancelEnabled, ui->btnCancel, &QWidget::setEnabled);
    connect(&m_apply, &TFtpApply::tryAgainEnabled, ui->btnTryAgain, &QWidget::setEnabled);
    connect(&m_apply, &TFtpApply::navigationEnabled, this, &TfrmFTPUpload::navigationEnabled);
    // Scrolls to the end so the last lines of the log stay in view after the closing steps.
    connect(&m_apply, &TFtpApply::closed, this, [this] {
        ui->Memo1->moveCursor(QTextCursor::End);
        ui->Memo1->verticalScrollBar()->setValue(ui->Memo1->verticalScrollBar()->maximum());
        ui->Memo1->setFocus();
        emit testUrlShown();
    });
    connect(&m_apply, &TFtpApply::finished, this, &TfrmFTPUpload::applyFinished);
    connect(&m_apply, &TFtpApply::returnToStartRequested, this, &TfrmFTPUpload::returnToStartRequested);
}

TfrmFTPUpload::~TfrmFTPUpload() = default;

bool TfrmFTPUpload::runApply() { return m_apply.Apply(); }

void TfrmFTPUpload::btnCancelClick() { m_apply.Cancel(); }

void TfrmFTPUpload::btnTryAgainClick()
{
    // The visuals are reset before the run because showOutcome left the outcome image showing; the
    // result of the run is not used here.
    ui->Animate1->show();
    ui->imgFtpStill->hide();
    runApply();
}

// The outcome image: "FTP_OK" or "FTP_FAIL" (kept as the label's resource property).
void TfrmFTPUpload::showOutcome(bool ok)
{
    // The icon comes from the style's standard set at its large icon size; the property records
    // which outcome was shown.
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
    const QIcon icon = style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical);
    ui->imgFtpStill->setPixmap(icon.pixmap(size, size));
    ui->imgFtpStill->setProperty("resource", ok ? QStringLiteral("FTP_OK") : QStringLiteral("FTP_FAIL"));
    ui->imgFtpStill->show();
}

} // namespace bramik
