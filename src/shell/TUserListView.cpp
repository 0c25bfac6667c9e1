/*
 * Builds the users page around a QTableView. Its model reads the project's accounts through
 * m_search, and its TFilterHeader holds the filter bar. Commands that change the list first alter
 * it, then bring the search state in line where indexes may shift, then reset or repaint the rows,
 * and finally call changed to set the modified flag and emit listChanged. resetRows also re-runs
 * selectionMoved, because a model reset drops the selection without a selectionChanged signal. The
 * edit dialog runs through m_runDialog so that it can be replaced.
 */
#include "shell/TUserListView.h"

#include "base/ShownText.h"
#include "accounts/ui/TfrmEditUser.h"
#include "base/Trace.h"
#include "shell/TAccountTableModel.h"
#include "shell/TFilterHeader.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace bramik {

namespace {

QString deleteQuestion(const TUser& user)
{
    // Names the account by user name and adds the real name in parentheses only when there is one.
    // Both pass through Shown.
    QString who = Shown(user.userName());
    if (!user.realName().isEmpty())
        who += QStringLiteral(" (") + Shown(user.realName()) + QLatin1Char(')');
    return QStringLiteral("Are you sure you want to delete ") + who + QStringLiteral(" ?");
}

} // namespace

TUserListView::TUserListView(TProject& project, TSettings& settings, TAsk& ask, QWidget* parent)
    : QWidget(parent)
    , m_project(project)
    , m_settings(settings)
    , m_ask(ask)
    , m_runDialog([](TfrmEditUser& dialog) { return dialog.exec(); })
{
    lv = new QTableView(this);
    lv->setObjectName(QStringLiteral("lv"));
    // The filter header is installed before setModel, so it builds its boxes when the model's
    // columns arrive.
    m_header = new TFilterHeader(lv);
    lv->setHorizontalHeader(m_header);
    m_model = new TAccountTableModel(m_project.users, m_search, this);
    lv->setModel(m_model);
    // No cell edits in place. The check box is the only way the grid writes, and it goes through
    // setData.
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setShowGrid(true);
    lv->setWordWrap(false);
    lv->verticalHeader()->hide();
    // Each row is one text line tall plus 6 pixels: a font height of 17 gives 23-pixel rows.
    lv->verticalHeader()->setDefaultSectionSize(lv->fontMetrics().height() + 6);
    m_header->setHighlightSections(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < kAccountColumnCount; ++column)
        lv->setColumnWidth(column, AccountColumnWidth(column));
    // The last column takes the room the others leave, so a long date is not cut off.
    m_header->setStretchLastSection(true);
    lv->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lv);

    m_searchAction = new QAction(QStringLiteral("Search"), this);
    m_searchAction->setObjectName(QStringLiteral("actSearch"));
    m_searchAction->setCheckable(true);
    m_searchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // The action's shortcut fires only once the action is added to a widget; here that widget is
    // the page itself.
    addAction(m_searchAction);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("mnuGrid"));
    m_editAction = m_contextMenu->addAction(QStringLiteral("&Edit User"), this, &TUserListView::editUser);
    m_deleteAction = m_contextMenu->addAction(QStringLiteral("&Delete User"), this, &TUserListView::deleteUser);
    m_contextMenu->addAction(QStringLiteral("Send E-&mail"), this, &TUserListView::emailRequested)
        ->setObjectName(QStringLiteral("actGridEmail"));
    m_contextMenu->addSeparator();
    m_copyMenu = m_contextMenu->addMenu(QStringLiteral("Copy to Clipboard"));
    m_copyMenu->setObjectName(QStringLiteral("mnuCopy"));
    const std::pair<const char*, TUser::Field> copies[] = {
        { "Username", TUser::UserName }, { "Password", TUser::Password },
        { "Real Name", TUser::RealName }, { "Email", TUser::Email },
    };
    for (const auto& [caption, field] : copies)
        m_copyMenu->addAction(QString::fromLatin1(caption), this, [this, field = field] { copyToClipboard(field); });
    // Runs before any row is selected, so the edit, delete and copy items start disabled and
    // listeners get -1.
    selectionMoved();

    connect(m_searchAction, &QAction::toggled, this, &TUserListView::searchToggled);
    connect(m_header, &TFilterHeader::filterTextChanged, this, &TUserListView::filterTextChanged);
    connect(m_header, &TFilterHeader::filterButtonClicked, this, &TUserListView::runColumnFilter);
    connect(m_header, &QHeaderView::sectionClicked, this, &TUserListView::sortByColumn);
    // The header does not see horizontal scrolling itself, so the scroll bar re-aligns the filter
    // boxes.
    connect(lv->horizontalScrollBar(), &QScrollBar::valueChanged, m_header, &TFilterHeader::alignBoxes);
    connect(lv, &QTableView::doubleClicked, this, &TUserListView::editUser);
    connect(lv, &QWidget::customContextMenuRequested, this, &TUserListView::showContextMenu);
    connect(lv->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TUserListView::selectionMoved);
    connect(m_model, &TAccountTableModel::accountToggled, this, &TUserListView::accountToggled);
}

TUserListView::~TUserListView() = default;

int TUserListView::selectedAccount() const
{
    const QModelIndexList rows = lv->selectionModel()->selectedRows();
    // With single selection there is at most one selected row, and its row number is mapped
    // through the search to an account index.
    return rows.isEmpty() ? -1 : m_model->accountIndex(rows.front().row());
}

void TUserListView::selectAccount(int accountIndex)
{
    // rowOf gives a negative row for an account the current search does not show. In that case the
    // selection is cleared.
    const int row = m_search.rowOf(m_project.users, accountIndex);
    if (row < 0) {
        lv->clearSelection();
        return;
    }
    lv->selectRow(row);
    lv->scrollTo(m_model->index(row, 0));
}

std::vector<int> TUserListView::shownAccounts() const
{
    std::vector<int> accounts(static_cast<size_t>(m_model->rowCount()));
    for (size_t row = 0; row < accounts.size(); ++row)
        accounts[row] = m_model->accountIndex(static_cast<int>(row));
    return accounts;
}

std::vector<AccountColumn> TUserListView::columnOrder() const
{
    std::vector<AccountColumn> columns;
    // logicalIndex turns each visual position into its model column, so dragged columns come back
    // in their shown order.
    for (int visual = 0; visual < kAccountColumnCount; ++visual)
        columns.push_back(AccountColumn(m_header->logicalIndex(visual)));
    return columns;
}

void TUserListView::selectionMoved()
{
    const int account = selectedAccount();
    m_editAction->setEnabled(account >= 0);
    m_deleteAction->setEnabled(account >= 0);
    m_copyMenu->setEnabled(account >= 0);
    emit selectionChanged(account);
}

void TUserListView::resetRows()
{
    m_model->resetRows(); // the selection goes without a signal of its own
    selectionMoved();
}

void TUserListView::changed()
{
    m_project.users.modified = true;
    emit listChanged();
}

void TUserListView::addUser()
{
    trace(QStringLiteral("adduser"));
    // Switching search off also empties the filters and resets the rows, so every account has a
    // row when the new one is selected.
    if (m_search.searchMode())
        setSearchOn(false);
    TfrmEditUser dialog(m_project.users, m_settings, m_ask, this);
    dialog.startAdd();
    // Any result but Accepted returns without resetting rows or setting the modified flag.
    if (m_runDialog(dialog) != QDialog::Accepted)
        return;
    resetRows();
    // Selects the last account in the list; with search off, it is sure to have a row.
    selectAccount(m_project.users.Count() - 1);
    changed();
}

void TUserListView::editUser()
{
    const int account = selectedAccount();
    if (account < 0)
        return;
    TfrmEditUser dialog(m_project.users, m_settings, m_ask, this);
    dialog.startEdit(account);
    if (m_runDialog(dialog) != QDialog::Accepted)
        return;
    // Only this account's row is repainted. The search is not re-run, so the row stays even if its
    // new text no longer matches a filter.
    m_model->rowChanged(m_search.rowOf(m_project.users, account));
    changed();
    emit selectionChanged(account); // the notes line shows the new notes
}

void TUserListView::deleteUser()
{
    const int account = selectedAccount();
    if (account < 0)
        return;
    // Anything but OK from the warning box cancels the delete.
    if (m_ask.MessageBox(deleteQuestion(m_project.users.Item(account)), QStringLiteral("Delete"), MessageFlags::WarningOkCancel)
        != MessageResult::Ok)
        return;
    m_project.users.Delete(account);
    // The search state is brought in line with the shorter list before the model reads it again.
    m_search.follow(m_project.users);
    resetRows();
    changed();
}

void TUserListView::clearUsers()
{
    if (m_ask.MessageBox(QStringLiteral("Are you sure you want to clear all users?"), QStringLiteral("Confirm"),
                         MessageFlags::WarningOkCancel)
        != MessageResult::Ok)
        return;
    m_project.users.Clear();
    m_search.follow(m_project.users);
    resetRows();
    changed();
}

void TUserListView::toggleSelected()
{
    const int account = selectedAccount();
    if (account < 0)
        return;
    // Goes through the model's setData, the same path as a click on the check box. The row
    // repaints, and accountToggled marks the project changed.
    const QModelIndex cell = m_model->index(m_search.rowOf(m_project.users, account), ColAccount);
    m_model->setData(cell, m_project.users.Item(account).enabled ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TUserListView::accountToggled(int) { changed(); }

void TUserListView::copyToClipboard(TUser::Field field)
{
    const int account = selectedAccount();
    if (account < 0)
        return;
    QApplication::clipboard()->setText(Shown(m_project.users.Item(account).text(field)));
}

void TUserListView::searchUsers() { m_searchAction->toggle(); }

void TUserListView::setSearchOn(bool on) { m_searchAction->setChecked(on); }

void TUserListView::searchToggled(bool on)
{
    if (on) {
        emit statusTextChanged(QStringLiteral("Enter text in a column to search.."));
        m_header->setFilterBarVisible(true);
        m_header->filterBox(ColUsername)->setFocus();
        return;
    }
    m_header->setFilterBarVisible(false);
    // The boxes are emptied with their signals blocked, so no filter runs while the search ends.
    m_header->clearFilters();
    m_search.end();
    resetRows();
}

void TUserListView::filterTextChanged(int column, const QString& text)
{
    m_search.setFilterText(column, text.toUtf8());
    emit statusTextChanged(QStringLiteral("Filtering ") + AccountColumnCaption(column) + QStringLiteral(" column for: ")
                           + text);
    // Let the status bar show the text before a long filter starts; typing waits until it is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Typing filters at once only while Search is on. Otherwise the text waits for the button or
    // Return.
    if (m_searchAction->isChecked())
        runColumnFilter(column);
}

void TUserListView::runColumnFilter(int column)
{
    emit statusTextChanged(QStringLiteral("Filtering Column %1 (%2)").arg(column).arg(AccountColumnCaption(column)));
    m_search.filter(m_project.users, column);
    resetRows();
}

void TUserListView::sortByColumn(int column)
{
    // The new sort key depends on the previous key as well as on the clicked column.
    m_sortKey = NextSortKey(m_sortKey, column);
    SortAccounts(m_project.users, m_sortKey);
    // Sorting reorders the accounts themselves, so the search must follow the new indexes before
    // the reset. The modified flag is left as it was.
    m_search.follow(m_project.users);
    resetRows();
}

void TUserListView::refresh()
{
    // Fits the search to whatever list the project now holds, then redraws every row.
    m_search.follow(m_project.users);
    resetRows();
}

void TUserListView::showContextMenu(const QPoint& position)
{
    // The position comes in viewport coordinates, so it is mapped from the viewport and not from
    // the table.
    m_contextMenu->popup(lv->viewport()->mapToGlobal(position));
}

} // namespace bramik
