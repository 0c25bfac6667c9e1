#include "shell/TfrmMain.h"

#include "base/SafeFileWriter.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>

namespace bramik {

namespace {
constexpr auto kTitlePrefix = "Bramik htaccess Manager 1.44 - ";
QString shown(const QByteArray& text) { return QString::fromUtf8(text); }
}

TfrmMain::TfrmMain(TSettings& settings, TSettingsStore& store, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_store(store)
    , m_ask(this)
{
    setWindowTitle(QString::fromLatin1(kTitlePrefix) + QStringLiteral("Untitled"));
    lv = new QTableWidget(0, 6, this);
    lv->setHorizontalHeaderLabels({ QStringLiteral("Account"), QStringLiteral("Username"), QStringLiteral("Password"),
                                    QStringLiteral("Real Name"), QStringLiteral("E-mail"), QStringLiteral("Created") });
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->verticalHeader()->hide();
    const int widths[] = { 56, 100, 100, 113, 140, 90 };
    for (int c = 0; c < 6; ++c)
        lv->setColumnWidth(c, widths[c]);
    setCentralWidget(lv);
    m_statusPanel = new QLabel(this);
    statusBar()->addWidget(m_statusPanel, 1);
    resize(720, 480);

    connect(&m_project, &TProject::displayNameChanged, this,
            [this](const QString& name) { setWindowTitle(QString::fromLatin1(kTitlePrefix) + name); });
    connect(&m_project, &TProject::statusChanged, m_statusPanel, &QLabel::setText);
}

void TfrmMain::openReportingErrors(const QString& path)
{
    try {
        m_project.OpenProject(path);
    } catch (const TFileError& e) {
        m_ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), MessageFlags::Error);
    }
}

void TfrmMain::reopenProjects(const QString& firstArgument)
{
    if (m_settings.lastFileOpen != kUntitled.toUtf8())
        openReportingErrors(QFile::decodeName(m_settings.lastFileOpen));
    if (!firstArgument.isEmpty() && QFileInfo(firstArgument).isFile())
        openReportingErrors(firstArgument);
    refreshAccountView();
}

void TfrmMain::refreshAccountView()
{
    const TUserList& users = m_project.users;
    lv->setRowCount(users.Count());
    for (int row = 0; row < users.Count(); ++row) {
        const TUser& u = users.Item(row);
        const QDateTime created = FromDayNumber(u.created);
        const QString cells[] = { u.enabled ? QStringLiteral("On") : QStringLiteral("Off"), shown(u.userName()),
                                  shown(u.password()), shown(u.realName()), shown(u.email()),
                                  created.isValid() ? QLocale().toString(created.date(), QLocale::ShortFormat)
                                                    : QString() };
        for (int c = 0; c < 6; ++c)
            lv->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

void TfrmMain::applySettings()
{
    QRect bounds = geometry();
    if (m_settings.top != -1)
        bounds.moveTop(m_settings.top);
    if (m_settings.left != -1)
        bounds.moveLeft(m_settings.left);
    if (m_settings.height != -1)
        bounds.setHeight(m_settings.height);
    if (m_settings.width != -1)
        bounds.setWidth(m_settings.width);
    setGeometry(bounds);
    if (m_settings.windowState == 0)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else if (m_settings.windowState == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

TWindowPlacement TfrmMain::placement() const
{
    TWindowPlacement p;
    p.show = isMinimized()   ? TWindowPlacement::Show::Minimised
             : isMaximized() ? TWindowPlacement::Show::Maximised
                             : TWindowPlacement::Show::Normal;
    const QRect bounds = geometry();
    p.left = bounds.left();
    p.top = bounds.top();
    p.width = bounds.width();
    p.height = bounds.height();
    return p;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    m_settings.lastFileOpen = QFile::encodeName(m_project.users.fileName);
    try {
        m_settings.save(m_store, placement());
    } catch (const TFileError& e) {
        m_ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), MessageFlags::Error);
    }
    event->accept();
}

} // namespace bramik
