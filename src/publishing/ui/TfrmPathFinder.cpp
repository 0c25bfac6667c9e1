/*
 * A dialog that walks through the pages of a notebook: logon, the folder list, the three scripts'
 * answers and the derived paths. Each handler calls one TPathFinder step and moves to the next
 * page only when that step returns without throwing; otherwise the error goes to a message box and
 * the page stays. m_busy marks a running FTP step, so it blocks a second start and lets done abort
 * the step before closing. Text passes between the widgets and the byte-based finder through Shown
 * and Stored.
 */
#include "publishing/ui/TfrmPathFinder.h"

#include "base/ShownText.h"
#include "base/Ask.h"
#include "ui_TfrmPathFinder.h"

#include <QEvent>
#include <QRegularExpressionValidator>

namespace bramik {

namespace {
constexpr auto kCaption = "Path Finder";

}

TfrmPathFinder::TfrmPathFinder(TAsk& ask, const QString& programFolder, TPathFinder::Fetch fetch, const TStart& start,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , ui(std::make_unique<Ui::TfrmPathFinder>())
    , m_ask(ask)
    , m_finder(programFolder, std::move(fetch))
    , m_url(start.url)
{
    ui->setupUi(this);
    // The validator lets only digits through, an empty field included; the range is checked when
    // Connect is clicked.
    ui->edFTPport->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    ui->edFTPserver->setText(Shown(start.server));
    ui->edFTPusername->setText(Shown(start.user));
    ui->edFTPpassword->setText(Shown(start.password));
    ui->edFTPport->setText(QStringLiteral("21"));
    // The field shows only the base URL; m_url keeps the whole URL for the path page.
    ui->edURL->setText(Shown(BaseUrl(start.url)));
    ui->Notebook->setCurrentWidget(ui->pageLogon);
    ui->statMem->installEventFilter(this);

    connect(ui->btnConnect, &QPushButton::clicked, this, &TfrmPathFinder::btnConnectClick);
    connect(ui->btnSelect, &QPushButton::clicked, this, &TfrmPathFinder::btnSelectClick);
    connect(ui->lblAlreadyThere, &QLabel::linkActivated, this, &TfrmPathFinder::lblAlreadyThereClick);
    connect(ui->btnUsePerl, &QPushButton::clicked, this, &TfrmPathFinder::btnUsePerlClick);
    connect(ui->btnUsePHP, &QPushButton::clicked, this, &TfrmPathFinder::btnUsePHPClick);
    connect(ui->btnUseASP, &QPushButton::clicked, this, &TfrmPathFinder::btnUseASPClick);
    connect(ui->btnAccept, &QPushButton::clicked, this, &TfrmPathFinder::btnAcceptClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmPathFinder::btnCancelClick);
    connect(&m_finder, &TPathFinder::statusLine, this, &TfrmPathFinder::statusLine);
    // The dot goes to the label of the current page: lblConnecting on the logon page, lblUploading
    // on any other.
    connect(&m_finder, &TPathFinder::progress, this, [this] {
        QLabel* label = ui->Notebook->currentWidget() == ui->pageLogon ? ui->lblConnecting : ui->lblUploading;
        label->setText(label->text() + QLatin1Char('.'));
    });
}

TfrmPathFinder::~TfrmPathFinder() = default;

QByteArray TfrmPathFinder::fullPath() const { return Stored(ui->edNewFullPath->text()); }
QByteArray TfrmPathFinder::relativePath() const { return Stored(ui->edNewRelPath->text()); }

void TfrmPathFinder::statusLine(const QByteArray& line)
{
    ui->statMem->appendPlainText(Shown(line));
    ui->Memo1->appendPlainText(Shown(line));
}

void TfrmPathFinder::showError(const std::exception& e) { m_ask.MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Bramik"), MessageFlags::Error); }

void TfrmPathFinder::btnConnectClick()
{
    // m_busy stays set for the length of the blocking call, so a click delivered meanwhile is
    // ignored.
    if (m_busy)
        return;
    bool ok = false;
    // An empty field makes toUInt fail; "0" and "70000" fail the range test.
    const uint port = ui->edFTPport->text().toUInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        m_ask.MessageBox(QStringLiteral("'%1' is not a valid FTP port number").arg(ui->edFTPport->text()),
                         QLatin1String(kCaption), MessageFlags::Error);
        return;
    }
    m_busy = true;
    ui->lblConnecting->show();
    try {
        const QByteArrayList folders = m_finder.Connect(Stored(ui->edFTPserver->text()), static_cast<quint16>(port),
                                                        Stored(ui->edFTPusername->text()), Stored(ui->edFTPpassword->text()));
        // The list is cleared so that a second connect does not add its folders twice.
        ui->lbFirstList->clear();
        for (const QByteArray& folder : folders)
            ui->lbFirstList->addItem(Shown(folder));
        ui->Notebook->setCurrentWidget(ui->pageFolders);
    } catch (const std::exception& e) {
        showError(e);
    }
    // Reached after success and after a caught error alike, so the dialog can start another step.
    m_busy = false;
}

void TfrmPathFinder::btnSelectClick()
{
    const QListWidgetItem* item = ui->lbFirstList->currentItem();
    // The list can hold a current item that is not selected, and that case is refused too.
    if (!item || !item->isSelected()) {
        m_ask.MessageBox(QStringLiteral("Please select a directory first."), QLatin1String(kCaption), MessageFlags::Warning);
        return;
    }
    // The chosen folder is kept for the test run and for both derived paths.
    m_chosenFolder = Stored(item->text());
    testRun();
}

void TfrmPathFinder::lblAlreadyThereClick()
{
    // An empty folder means the scripts are uploaded into the login folder, FullPathFrom returns
    // the test result unchanged, and the FTP path is just the URL path.
    m_chosenFolder.clear();
    testRun();
}

void TfrmPathFinder::testRun()
{
    if (m_busy)
        return;
    m_busy = true;
    ui->lblUploading->show();
    try {
        const TPathFinder::TTestRun run = m_finder.TestRun(m_chosenFolder, Stored(ui->edURL->text()));
        ui->memPerlResult->setPlainText(Shown(run.results[TPathFinder::Perl]));
        ui->memPHPresult->setPlainText(Shown(run.results[TPathFinder::Php]));
        ui->memASPresult->setPlainText(Shown(run.results[TPathFinder::Asp]));
        ui->Notebook->setCurrentWidget(ui->pageResults);
        // The warning comes after the results page is shown, so the answers are visible behind it.
        if (!run.notDeleted.isEmpty())
            m_ask.MessageBox(QStringLiteral("These test scripts could not be deleted from the server. Please delete them "
                                            "yourself, as they show the server's folders to anyone:\n")
                                 + Shown(run.notDeleted.join('\n')),
                             QLatin1String(kCaption), MessageFlags::Warning);
    } catch (const std::exception& e) {
        showError(e);
    }
    m_busy = false;
}

void TfrmPathFinder::useResult(TPathFinder::Script script)
{
    // The names follow the order of the Script enum, Perl, Php, Asp, since they are indexed by it.
    static const char* const names[] = { "Perl", "PHP", "ASP" };
    const QPlainTextEdit* memo = script == TPathFinder::Perl ? ui->memPerlResult
                                 : script == TPathFinder::Php ? ui->memPHPresult
                                                              : ui->memASPresult;
    // The answer is cut to its folder: "/home/u/www/whereperl.pl" gives "/home/u/www".
    ui->edTestResult->setText(Shown(TestResult(Stored(memo->toPlainText()))));
    ui->lblTestResult->setText(QStringLiteral("The %1 test result was:").arg(QLatin1String(names[script])));
    showPathsPage();
}

void TfrmPathFinder::showPathsPage()
{
    ui->Notebook->setCurrentWidget(ui->pagePaths);
    // With test result "/home/u/www" and folder "www" the full path is "/home/u/"; with URL path
    // "/protected/" the FTP path is "/www/protected/".
    ui->edNewFullPath->setText(Shown(FullPathFrom(Stored(ui->edTestResult->text()), m_chosenFolder)));
    ui->edNewRelPath->setText(Shown(RelativePathFrom(m_chosenFolder, UrlPath(m_url))));
}

void TfrmPathFinder::btnAcceptClick() { accept(); }
void TfrmPathFinder::btnCancelClick() { reject(); }

void TfrmPathFinder::done(int result)
{
    // Only a running step is aborted; the session is closed on every way out, Accept, Cancel or
    // the window's own close.
    if (m_busy)
        m_finder.ftp().Abort(); // the running step ends with its "aborted" error
    m_finder.Close();
    QDialog::done(result);
}

// The status line shows its scroll bar only while it has the focus.
bool TfrmPathFinder::eventFilter(QObject* watched, QEvent* event)
{
    // Only focus events on statMem change the policy; every event is still passed on to the base
    // filter.
    if (watched == ui->statMem && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        ui->statMem->setVerticalScrollBarPolicy(event->type() == QEvent::FocusIn ? Qt::ScrollBarAsNeeded
                                                                                : Qt::ScrollBarAlwaysOff);
    return QDialog::eventFilter(watched, event);
}

} // namespace bramik
