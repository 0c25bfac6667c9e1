// bramik-screenshots OUTDIR: renders the windows offscreen to PNG files in OUTDIR, so that anyone can
// look at them without a desktop. Run it through tools/screenshots.sh.
#include "base/SettingsStore.h"
#include "protection/ui/TDirectiveMenu.h"
#include "protection/ui/TfrmAllowDeny.h"
#include "shell/QtAsk.h"
#include "shell/TfrmOptions.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

using namespace bramik;

namespace {
bool save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << path << '\n';
    return ok;
}
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: bramik-screenshots OUTDIR\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;

    // The settings of a first run, kept in a temporary file.
    QTemporaryDir home;
    TIniSettingsStore store(home.filePath(QStringLiteral("settings.ini")));
    TSettings settings;
    settings.load(store);
    TQtAsk ask;

    const char* pages[] = { "general", "email-server", "email-messages", "passwords", "bramik-server" };
    {
        TfrmOptions options(settings, store, ask, QStringLiteral("192.168.1.5"), QApplication::applicationDirPath() + '/');
        for (int page = 0; page < 5; ++page) {
            options.showPage(page);
            ok &= save(&options, out, QStringLiteral("options-%1-%2").arg(page).arg(QLatin1String(pages[page])));
        }
        options.showPage(TfrmOptions::ServerPage);
        auto* tabs = options.findChild<QTabWidget*>(QStringLiteral("tabsWebServer"));
        for (int tab = 1; tab < 4; ++tab) {
            tabs->setCurrentIndex(tab);
            ok &= save(&options, out, QStringLiteral("options-4-bramik-server-tab%1").arg(tab));
        }
        options.findChild<QWidget*>(QStringLiteral("btnUnlockMD5"))->hide();
        options.findChild<QWidget*>(QStringLiteral("pnlAdvancedMD5"))->show();
        options.showPage(TfrmOptions::GeneralPage);
        ok &= save(&options, out, QStringLiteral("options-0-general-unlocked"));
    }

    TfrmAllowDeny allowDeny;
    ok &= save(&allowDeny, out, QStringLiteral("allow-deny"));

    // The directive menu on a stand-in custom page, and its submenus opened.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* memo = new QPlainTextEdit(&page);
    TDirectiveMenu menu(memo, ask, &page);
    layout->addWidget(menu.toolBar());
    layout->addWidget(memo);
    TDirectiveMenu::SetEditorText(memo, "AuthUserFile /home/site/members/.htpasswd\r\nAuthName \"Members\"\r\n"
                                        "AuthType Basic\r\nRequire valid-user\r\n");
    page.resize(620, 300);
    ok &= save(&page, out, QStringLiteral("custom-page-toolbar"));
    for (const char* name : { "mnuDirectives", "mnuDirectoryBrowsing", "mnuIndexOptions", "mnuRedirect", "mnuErrorDocument" }) {
        auto* submenu = page.findChild<QMenu*>(QLatin1String(name));
        submenu->popup(page.mapToGlobal(QPoint(20, 40)));
        ok &= save(submenu, out, QStringLiteral("menu-%1").arg(QLatin1String(name)));
        submenu->hide();
    }
    return ok ? 0 : 1;
}
