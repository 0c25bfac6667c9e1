/*
 * Fills the window's fields with a default Apache root, the htpasswd path under that root and an
 * output file in the home folder. On Go it joins root and relative path into the tool's location,
 * runs the tool over the accounts with the configured run limit, and reports either success or the
 * caught exception's text in a message box.
 */
#include "protection/ui/TfrmWindowsEncrypt.h"
#include "ui_TfrmWindowsEncrypt.h"

#include "base/Ask.h"
#include "base/Settings.h"
#include "protection/HtpasswdTool.h"
#include "protection/LeftOutNames.h"

#include <QApplication>
#include <QDir>

namespace bramik {

TfrmWindowsEncrypt::TfrmWindowsEncrypt(const TUserList& users, const TSettings& settings, TAsk& ask, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::TfrmWindowsEncrypt>())
    , m_users(users)
    , m_settings(settings)
    , m_ask(ask)
{
    ui->setupUi(this);
    ui->edtApacheRoot->setText(QString::fromLatin1(kDefaultApacheRoot));
    ui->Edit3->setText(QString::fromLatin1(kHtpasswdUnderRoot));
    ui->edtOutputFile->setText(QDir::home().filePath(QString::fromLatin1(kDefaultOutputFileName)));
    connect(ui->btnGo, &QPushButton::clicked, this, &TfrmWindowsEncrypt::btnGoClick);
}

TfrmWindowsEncrypt::~TfrmWindowsEncrypt() = default;

void TfrmWindowsEncrypt::btnGoClick()
{
    const QString output = ui->edtOutputFile->text();
    if (!ConfirmLeftOutNames(m_users, m_ask))
        return;
    THtpasswdTool tool(QDir(ui->edtApacheRoot->text()).filePath(ui->Edit3->text()),
                       HtpasswdRunLimitMs(m_settings.MD5waittime));
    tool.progress = [this](int position, int count) {
        // Maps the run's position onto 0 to 100: position 1 gives 0 and the last position gives
        // 100. With 5 accounts, position 3 gives 2 * 100 / 4 = 50. A count of 0 or 1 shows 100
        // without dividing by zero.
        ui->prog->setValue(count <= 1 ? 100 : (position - 1) * 100 / (count - 1));
    };
    // Events keep running during the runs: a second Go must wait for this one.
    ui->btnGo->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    try {
        tool.MakePasswordFile(m_users, output);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    ui->btnGo->setEnabled(true);
    if (failure.isEmpty())
        m_ask.MessageBox(output + QStringLiteral(" was generated successfully."), QStringLiteral("Password file created"),
                         MessageFlags::Information);
    else
        m_ask.MessageBox(failure, QStringLiteral("Password file not created"), MessageFlags::Error);
}

} // namespace bramik
