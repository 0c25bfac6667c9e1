/*
 * Runs THtpasswdTool inside a modal progress dialog. A 100 ms timer starts the run once the dialog
 * is showing, and the progress callback updates the bar and label, while the tool's own event loop
 * keeps the dialog painted. Any exception from the run is stored, and the dialog closes with
 * Rejected or Accepted; it cannot be closed earlier. TAutoMD5 gives the dialog the settings' tool
 * and run limit, and after the dialog is gone it rethrows the stored error to its own caller.
 */
#include "protection/ui/TfrmAutoMD5.h"
#include "ui_TfrmAutoMD5.h"

#include "base/Settings.h"
#include "protection/HtpasswdTool.h"

#include <QApplication>

namespace bramik {

TfrmAutoMD5::TfrmAutoMD5(const TUserList& users, QString target, QString toolPath, int runLimitMs, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
    , ui(std::make_unique<Ui::TfrmAutoMD5>())
    , m_users(users)
    , m_target(std::move(target))
    , m_toolPath(std::move(toolPath))
    , m_runLimitMs(runLimitMs)
{
    ui->setupUi(this);
    // The size is fixed at the larger of the size hint and the current size.
    setFixedSize(sizeHint().expandedTo(size()));
    setModal(true);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &TfrmAutoMD5::Timer1Timer);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmAutoMD5::Button1Click);
    // The run begins from the timer, after exec() has shown the dialog, rather than in the
    // constructor.
    Timer1.start();
}

TfrmAutoMD5::~TfrmAutoMD5() = default;

void TfrmAutoMD5::Timer1Timer()
{
    // Stopped first so that the run happens only once.
    Timer1.stop();
    m_running = true;
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    THtpasswdTool tool(m_toolPath, m_runLimitMs);
    tool.progress = [this](int position, int count) {
        // For example, with count 5, position 1 shows 0 and position 5 shows 100. A single account
        // shows 100 at once.
        ui->prog->setValue(count <= 1 ? 100 : (position - 1) * 100 / (count - 1));
        ui->lblStatus->setText(QStringLiteral("Processed %1 of %2 users").arg(position).arg(count));
    };
    try {
        tool.MakePasswordFile(m_users, m_target);
    } catch (...) {
        // Every exception is kept, whatever its type, for TAutoMD5 to rethrow.
        m_error = std::current_exception();
    }
    QApplication::restoreOverrideCursor();
    m_running = false;
    done(m_error ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmAutoMD5::Button1Click() { reject(); }

// Escape, the close box and Button1 all end here. They are ignored until the run has ended, which
// is when the timer is stopped and m_running is false.
void TfrmAutoMD5::reject()
{
    // The window closes on its own when the run ends.
    if (!m_running && !Timer1.isActive())
        QDialog::reject();
}

TAutoMD5::TAutoMD5(const TSettings& settings, QWidget* owner)
    : m_settings(settings)
    , m_owner(owner)
{
}

void TAutoMD5::MakePasswordFile(const TUserList& users, const QString& target)
{
    std::exception_ptr error;
    {
        // The window lives only in this block, so it is destroyed before the error is rethrown.
        TfrmAutoMD5 window(users, target, FindHtpasswd(QString::fromUtf8(m_settings.apacheMD5exe)),
                           HtpasswdRunLimitMs(m_settings.MD5waittime), m_owner);
        window.exec();
        error = window.error();
    }
    QCoreApplication::processEvents();
    if (error)
        std::rethrow_exception(error);
}

} // namespace bramik
