// The progress panel on the offscreen platform, driven by clicks, against a real FTP server.
#include "accounts/TUserList.h"
#include "publishing/ui/TfrmFTPUpload.h"
#include "support/FtpServer.h"

#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace bramik;
using bramik::test::TFtpServer;

class TstFrmFtpUpload : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_data;
    TUserList m_users;
    std::unique_ptr<TFtpServer> m_server;

    // The job holds a pointer to m_users, so the fixture must outlive it. Directory creation is
    // off because initTestCase makes "site".
    TApplyJob job(quint16 port)
    {
        TApplyJob j;
        j.host = "127.0.0.1";
        j.port = port;
        j.user = "ops";
        j.password = "Panel-pw1";
        j.path = "site";
        j.accessText = "AuthType Basic\r\nRequire valid-user\r\n";
        j.users = &m_users;
        j.makeDirIfNeeded = false;
        return j;
    }

    // qFatal stops the whole run when a widget's object name changes, rather than letting a null
    // pointer be dereferenced.
    template <typename T> static T* child(QWidget& panel, const char* name)
    {
        T* widget = panel.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

private slots:
    void initTestCase()
    {
        // The folder must exist beforehand, since the job does not create it.
        QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("site")));
        TUser user;
        user.setUserName("alice");
        user.setPassword("pw");
        user.enabled = true;
        m_users.Append(std::move(user));
        // The account matches the user and password set in job().
        m_server = std::make_unique<TFtpServer>(m_root.path(), "ops", "Panel-pw1");
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }

    // A successful apply, then Try Again on the same page: the panel ends each time with the
    // success texts, the OK image, Cancel off, Try Again on, and asks for the Test URL button.
    void successAndTryAgain()
    {
        TfrmFTPUpload panel(m_data.path() + QLatin1Char('/'));
        // Removes the pause before disconnecting so that each apply finishes quickly.
        panel.apply().pauseBeforeDisconnectMs = 0;
        int prepared = 0;
        // prepare runs once per apply; the counter shows that Try Again calls it again instead of
        // reusing the first job.
        panel.apply().prepare = [&]() -> std::optional<TApplyJob> {
            ++prepared;
            return job(m_server->port());
        };
        panel.show();
        QSignalSpy testUrl(&panel, &TfrmFTPUpload::testUrlShown);
        QSignalSpy statusBar(&panel, &TfrmFTPUpload::statusBarText);
        QSignalSpy navigation(&panel, &TfrmFTPUpload::navigationEnabled);
        // The label's text before any apply has run.
        QVERIFY(child<QLabel>(panel, "lblStatus")->text() == QLatin1String("status"));

        // The checks follow straight away, so runApply returns only after the apply has finished;
        // true means success.
        QVERIFY(panel.runApply());
        for (int round = 1; round <= 2; ++round) {
            const QString log = child<QPlainTextEdit>(panel, "Memo1")->toPlainText();
            QVERIFY2(log.startsWith(QLatin1String("Connecting to 127.0.0.1 ...")), qPrintable(log));
            // The log ends with a rule of 49 '=' characters.
            QVERIFY2(log.endsWith(QLatin1String(" Password protection has been applied.\n\n Click Next to go back to Step 1.\n")
                                  + QString(49, QLatin1Char('='))),
                     qPrintable(log));
            QCOMPARE(child<QLabel>(panel, "lblStatus")->text(), QStringLiteral("Transaction sucessful."));
            QLabel* image = child<QLabel>(panel, "imgFtpStill");
            QVERIFY(image->isVisible());
            QCOMPARE(image->property("resource").toString(), QStringLiteral("FTP_OK"));
            QVERIFY(!child<QProgressBar>(panel, "Animate1")->isVisible());
            QVERIFY(!child<QPushButton>(panel, "btnCancel")->isEnabled());
            QVERIFY(child<QPushButton>(panel, "btnTryAgain")->isEnabled());
            // testUrlShown is emitted once per successful apply, so its count equals the round.
            QCOMPARE(testUrl.count(), round);
            QCOMPARE(statusBar.last().first().toString(), QStringLiteral("Click next to edit user list."));
            QCOMPARE(navigation.last().first().toBool(), true);
            QCOMPARE(prepared, round);
            // Round 2 checks run right after this click, so the click must complete the second
            // apply before it returns.
            if (round == 1)
                QTest::mouseClick(child<QPushButton>(panel, "btnTryAgain"), Qt::LeftButton);
        }
    }

    // Cancel is a live button while the apply waits on a server that says nothing.
    void cancelClick()
    {
        // Accepts connections but never sends a greeting, so the apply waits on a read.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TfrmFTPUpload panel(m_data.path() + QLatin1Char('/'));
        panel.apply().prepare = [&]() -> std::optional<TApplyJob> { return job(silent.serverPort()); };
        panel.show();
        QPushButton* cancel = child<QPushButton>(panel, "btnCancel");
        bool enabledWhileRunning = false;
        bool animationWhileRunning = false;
        // It fires while runApply is waiting, which requires runApply to keep the event loop
        // running. It records the live state and then clicks Cancel.
        QTimer::singleShot(300, cancel, [&] {
            enabledWhileRunning = cancel->isEnabled();
            animationWhileRunning = child<QProgressBar>(panel, "Animate1")->isVisible();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        // A cancelled apply returns false.
        QVERIFY(!panel.runApply());
        QVERIFY(enabledWhileRunning);
        QVERIFY(animationWhileRunning);
        const QString log = child<QPlainTextEdit>(panel, "Memo1")->toPlainText();
        QVERIFY2(log.contains(QLatin1String("Cancelling FTP transaction...")), qPrintable(log));
        // Cancelling aborts the pending read, and the log ends with that error.
        QVERIFY2(log.endsWith(QLatin1String("ERROR: Socket readln aborted")), qPrintable(log));
        QCOMPARE(child<QLabel>(panel, "lblStatus")->text(), QStringLiteral("Connection failed."));
        QCOMPARE(child<QLabel>(panel, "imgFtpStill")->property("resource").toString(), QStringLiteral("FTP_FAIL"));
    }
};

QTEST_MAIN(TstFrmFtpUpload)
#include "tst_frmftpupload.moc"
