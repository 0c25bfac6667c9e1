#pragma once
// The apply's progress panel: the log, a one-line status, the running animation and the outcome
// image, with Cancel and Try Again. A host window embeds it (filling its results page), gives the
// apply its host steps through apply(), and starts an apply with runApply().
#include "publishing/FtpApply.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmFTPUpload;
}

namespace bramik {

class TfrmFTPUpload : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPUpload(const QString& dataFolder, QWidget* parent = nullptr);
    ~TfrmFTPUpload() override;

    // The apply this panel shows; the host sets its prepare, saveAll and makeLogonScript steps.
    TFtpApply& apply() { return m_apply; }
    // Starts an apply (btnApplyClick, Next on the ready page, the remote command); true when both
    // files were uploaded.
    bool runApply();

    void btnCancelClick();
    void btnTryAgainClick();

signals:
    void applyFinished(bool uploaded);
    void navigationEnabled(bool enabled); // the wizard's Next and Back
    void statusBarText(const QString& text); // the status bar's first panel
    void testUrlShown();                  // the closing steps ran: show the Test URL button
    void returnToStartRequested();        // the remote command asked to go back to the users page

private:
    void showOutcome(bool ok);

    std::unique_ptr<Ui::TfrmFTPUpload> ui;
    TFtpApply m_apply;
};

} // namespace bramik
