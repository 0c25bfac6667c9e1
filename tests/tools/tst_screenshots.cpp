// tools/screenshots.sh OUTDIR, run once into a temporary folder: every window's picture must exist
// at both scales, load as an image of a plausible size, and be twice as large at 200 % as at 100 %.
// A window that fails to build or render leaves its picture missing, empty or tiny.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TstScreenshots : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_out;

    QImage picture(const QString& scale, const QString& name) const
    {
        return QImage(m_out.filePath(scale + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRAMIK_BUILD_DIR"), QStringLiteral(BRAMIK_BUILD_DIR));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("/bin/sh"),
                  { QStringLiteral(BRAMIK_SOURCE_DIR "/tools/screenshots.sh"), m_out.path() });
        QVERIFY(run.waitForFinished(240000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

    void picture_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {
                 "main-0-users", "main-1-ftp-info", "main-2-custom", "main-3-ready", "main-4-results",
                 "edit-user-add", "edit-user-edit",
                 "options-0-general", "options-0-general-unlocked", "options-1-email-server",
                 "options-2-email-messages", "options-2-email-messages-tab1", "options-3-passwords", "options-4-bramik-server",
                 "options-4-bramik-server-tab1", "options-4-bramik-server-tab2", "options-4-bramik-server-tab3",
                 "custom-page-toolbar", "menu-mnuDirectives", "menu-mnuDirectoryBrowsing", "menu-mnuIndexOptions",
                 "menu-mnuRedirect", "menu-mnuErrorDocument",
                 "allow-deny", "information", "send-email", "ftp-upload",
                 "path-finder-1-logon", "path-finder-2-folders", "path-finder-3-results", "path-finder-4-paths",
                 "auto-md5", "auto-md5-done", "windows-encrypt" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void picture()
    {
        QFETCH(QString, name);
        const QImage normal = picture(QStringLiteral("100"), name);
        const QImage doubled = picture(QStringLiteral("200"), name);
        QVERIFY2(!normal.isNull(), "the 100 % picture is missing or not an image");
        QVERIFY2(!doubled.isNull(), "the 200 % picture is missing or not an image");
        QVERIFY2(normal.width() > 100 && normal.height() > 100,
                 qPrintable(QStringLiteral("100 %: %1 x %2").arg(normal.width()).arg(normal.height())));
        // The same window at twice the scale: within a few pixels of rounding, twice as large.
        QVERIFY2(qAbs(doubled.width() - 2 * normal.width()) <= 8 && qAbs(doubled.height() - 2 * normal.height()) <= 8,
                 qPrintable(QStringLiteral("100 %: %1 x %2, 200 %: %3 x %4")
                                .arg(normal.width()).arg(normal.height()).arg(doubled.width()).arg(doubled.height())));
        // Not one flat colour: a window that rendered nothing shows no text or frame.
        const QRgb first = normal.pixel(0, 0);
        bool varied = false;
        for (int y = 0; y < normal.height() && !varied; y += 3)
            for (int x = 0; x < normal.width() && !varied; x += 3)
                varied = normal.pixel(x, y) != first;
        QVERIFY2(varied, "the picture is a single colour");
    }
};

QTEST_GUILESS_MAIN(TstScreenshots)
#include "tst_screenshots.moc"
