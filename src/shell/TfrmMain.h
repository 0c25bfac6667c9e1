#pragma once
// The main window. For now it shows the current project's accounts; the wizard pages and the
// account commands grow here.
#include "accounts/Project.h"
#include "shell/QtAsk.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"

#include <QMainWindow>

class QTableWidget;
class QLabel;

namespace bramik {

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain(TSettings& settings, TSettingsStore& store, QWidget* parent = nullptr);

    TProject& project() { return m_project; }
    // Start-up after the folders are settled and the settings loaded: the last project, then the
    // project named by the first argument when that file exists.
    void reopenProjects(const QString& firstArgument);
    void refreshAccountView();
    // Puts the window where the settings say: each stored coordinate that is not -1, then the
    // stored state (0 normal, 1 maximised; other values are ignored).
    void applySettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openReportingErrors(const QString& path);
    TWindowPlacement placement() const;

    TSettings& m_settings;
    TSettingsStore& m_store;
    TProject m_project;
    TQtAsk m_ask;
    QTableWidget* lv = nullptr;
    QLabel* m_statusPanel = nullptr;
};

} // namespace bramik
