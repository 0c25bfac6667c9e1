#pragma once
// The path finder wizard: FTP logon, choice of the web root folder, the test scripts' answers, and
// the derived full host path and FTP path, which the opener takes over on "Accept these values".
#include "publishing/PathFinder.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPathFinder;
}

namespace bramik {

class TAsk;

class TfrmPathFinder : public QDialog {
    Q_OBJECT
public:
    // The opener's fields the wizard starts from.
    struct TStart {
        QByteArray server;
        QByteArray user;
        QByteArray password;
        QByteArray url; // the resource URL: page 1 shows its base URL, page 4 uses its path
    };

    TfrmPathFinder(TAsk& ask, const QString& programFolder, TPathFinder::Fetch fetch, const TStart& start,
                   QWidget* parent = nullptr);
    ~TfrmPathFinder() override;

    // The accepted values (valid after exec() returned Accepted).
    QByteArray fullPath() const;
    QByteArray relativePath() const;
    TPathFinder& finder() { return m_finder; }

    void btnConnectClick();
    void btnSelectClick();
    void lblAlreadyThereClick();
    void btnUsePerlClick() { useResult(TPathFinder::Perl); }
    void btnUsePHPClick() { useResult(TPathFinder::Php); }
    void btnUseASPClick() { useResult(TPathFinder::Asp); }
    void btnAcceptClick();
    void btnCancelClick();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void statusLine(const QByteArray& line);
    void testRun();
    void useResult(TPathFinder::Script script);
    void showPathsPage();
    void showError(const std::exception& e);

    std::unique_ptr<Ui::TfrmPathFinder> ui;
    TAsk& m_ask;
    TPathFinder m_finder;
    QByteArray m_url;
    QByteArray m_chosenFolder;
    bool m_busy = false;
};

} // namespace bramik
