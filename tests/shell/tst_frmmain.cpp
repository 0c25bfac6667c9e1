#include "accounts/Project.h"
#include "base/SettingsStore.h"
#include "shell/TfrmMain.h"
#include "support/TestFolders.h"

#include <QTableWidget>
#include <QTest>

using namespace bramik;

class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    void startReopensTheLastProjectAndCloseRemembersIt()
    {
        test::TTestFolders folders;
        const QString path = folders.path(QStringLiteral("club.bpj"));
        {
            TProject project;
            TUser u;
            u.setUserName("alice");
            u.setPassword("pw");
            u.enabled = true;
            project.users.Append(u);
            project.SaveProject(path);
        }
        const QString ini = folders.path(QStringLiteral("settings.ini"));
        TIniSettingsStore store(ini);
        TSettings settings;
        settings.load(store);
        settings.lastFileOpen = QFile::encodeName(path);

        TfrmMain window(settings, store);
        window.reopenProjects(QString());
        QCOMPARE(window.windowTitle(), QStringLiteral("Bramik htaccess Manager 1.44 - club"));
        const auto* view = window.findChild<QTableWidget*>();
        QVERIFY(view);
        QCOMPARE(view->rowCount(), 1);
        QCOMPARE(view->item(0, 0)->text(), QStringLiteral("On"));
        QCOMPARE(view->item(0, 1)->text(), QStringLiteral("alice"));

        window.project().users.fileName = kUntitled;
        window.close();
        QCOMPARE(TIniSettingsStore(ini).read(QStringLiteral("General"), QStringLiteral("lastFileOpen")),
                 std::optional<QString>(QStringLiteral("nil")));
    }

    void storedPlacementIsApplied()
    {
        test::TTestFolders folders;
        TIniSettingsStore store(folders.path(QStringLiteral("settings.ini")));
        TSettings settings;
        settings.left = 200;
        settings.top = -1; // only the stored coordinates move the window
        settings.width = 640;
        TfrmMain window(settings, store);
        const QRect before = window.geometry();
        window.applySettings();
        QCOMPARE(window.geometry().left(), 200);
        QCOMPARE(window.geometry().top(), before.top());
        QCOMPARE(window.geometry().width(), 640);
        QCOMPARE(window.geometry().height(), before.height());
        settings.windowState = 1;
        window.applySettings();
        QVERIFY(window.windowState() & Qt::WindowMaximized);
    }
};

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
