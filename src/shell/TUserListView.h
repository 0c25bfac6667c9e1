#pragma once
// The users page: the account grid of the current project with its filter bar, and the account
// commands the page's toolbar triggers.
#include "accounts/AccountColumns.h"
#include "accounts/Project.h"
#include "accounts/TUser.h"
#include "base/Ask.h"
#include "base/Settings.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTableView;

namespace bramik {

class TAccountTableModel;
class TFilterHeader;
class TfrmEditUser;

class TUserListView : public QWidget {
    Q_OBJECT
public:
    TUserListView(TProject& project, TSettings& settings, TAsk& ask, QWidget* parent = nullptr);
    ~TUserListView() override;

    // The "Search" toggle (Ctrl+F). The page's toolbar shows this same action, so that the button,
    // the shortcut and the filter bar never disagree.
    QAction* searchAction() const { return m_searchAction; }
    bool searchMode() const { return m_search.searchMode(); }
    int sortKey() const { return m_sortKey; }
    // The account index of the selected row; -1 when no row is selected.
    int selectedAccount() const;
    // Selects the row that shows the account at index (none for -1 or an account not shown).
    void selectAccount(int accountIndex);
    // The account indexes of the rows the grid shows, top to bottom.
    std::vector<int> shownAccounts() const;
    // The columns in the order the grid shows them, left to right.
    std::vector<AccountColumn> columnOrder() const;

    // Runs the account dialog modally and gives its result; tests replace it to fill the dialog.
    using TDialogRunner = std::function<int(TfrmEditUser& dialog)>;
    void setDialogRunner(TDialogRunner runner) { m_runDialog = std::move(runner); }

public slots:
    void addUser();
    void editUser();
    void deleteUser();
    void clearUsers();
    void toggleSelected();
    void searchUsers(); // switches the Search toggle over
    void setSearchOn(bool on);
    void refresh(); // after the project was opened or replaced: model reset, search re-run
    void sortByColumn(int column);
    void runColumnFilter(int column);
    void copyToClipboard(TUser::Field field);

signals:
    void selectionChanged(int accountIndex); // -1 for none
    void emailRequested();                   // the pop-up menu's "Send E-mail"
    void listChanged();                     // after every change that sets the modified flag
    void statusTextChanged(const QString& text); // for the first panel of the status bar

private:
    void searchToggled(bool on);
    void filterTextChanged(int column, const QString& text);
    void accountToggled(int accountIndex);
    void showContextMenu(const QPoint& position);
    void selectionMoved();
    void resetRows();
    void changed();

    TProject& m_project;
    TSettings& m_settings;
    TAsk& m_ask;
    TAccountSearch m_search;
    int m_sortKey = 0;
    TDialogRunner m_runDialog;

    QTableView* lv = nullptr;
    TFilterHeader* m_header = nullptr;
    TAccountTableModel* m_model = nullptr;
    QAction* m_searchAction = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QMenu* m_copyMenu = nullptr;
};

} // namespace bramik
