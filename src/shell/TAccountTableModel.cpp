/*
 * Shows the account list to a Qt view without copying it. Each call maps the view row through the
 * search state to an account index and reads that TUser live. The account column's check state
 * mirrors the enabled flag, and setData writes that flag back and emits accountToggled. Since
 * nothing is cached, callers must call resetRows after a wholesale change and rowChanged after one
 * account changes.
 */
#include "shell/TAccountTableModel.h"

#include "base/ShownText.h"

namespace bramik {

TAccountTableModel::TAccountTableModel(TUserList& users, const TAccountSearch& search, QObject* parent)
    : QAbstractTableModel(parent)
    , m_users(users)
    , m_search(search)
{
}

int TAccountTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has children, and their number is whatever the
    // search state reports for the current list.
    return parent.isValid() ? 0 : m_search.rowCount(m_users);
}

int TAccountTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kAccountColumnCount;
}

QVariant TAccountTableModel::data(const QModelIndex& index, int role) const
{
    // A row the search does not map gives a negative index, and such a cell yields an empty
    // variant instead of reading an account.
    const int account = accountIndex(index.row());
    if (account < 0)
        return {};
    const TUser& user = m_users.Item(account);
    // The account column carries both a check box and text: CheckStateRole mirrors enabled, and
    // DisplayRole below spells it as On or Off.
    if (role == Qt::CheckStateRole && index.column() == ColAccount)
        return user.enabled ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColAccount:
        return user.enabled ? QStringLiteral("On") : QStringLiteral("Off");
    case ColCreated: {
        // When the stored day number gives an invalid date time, the cell stays blank. Otherwise
        // the date is shown in the locale's short format.
        const QDateTime created = FromDayNumber(user.created);
        return created.isValid() ? m_locale.toString(created.date(), QLocale::ShortFormat) : QString();
    }
    default:
        // Every other column shows the same text the search matches against, passed through Shown
        // for display.
        return Shown(SearchedText(user, index.column()));
    }
}

QVariant TAccountTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kAccountColumnCount)
        return AccountColumnCaption(section);
    return {};
}

Qt::ItemFlags TAccountTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the account column is checkable. No flag makes a cell editable, so the check box and
    // direct calls are the ways to reach setData.
    if (index.column() == ColAccount)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TAccountTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int account = accountIndex(index.row());
    if (role != Qt::CheckStateRole || index.column() != ColAccount || account < 0)
        return false;
    // Anything but Checked, including PartiallyChecked, switches the account off.
    m_users.Item(account).enabled = value.value<Qt::CheckState>() == Qt::Checked;
    rowChanged(index.row());
    // The signal carries the account index, not the row, because rows shift with the search.
    emit accountToggled(account);
    return true;
}

void TAccountTableModel::resetRows()
{
    // An empty reset makes the view drop its cached rows, indexes and selection. The data has
    // already changed in the list or the search state.
    beginResetModel();
    endResetModel();
}

void TAccountTableModel::rowChanged(int row)
{
    // Covers the whole row, from the first column to the last, since an edit may touch any field.
    emit dataChanged(index(row, 0), index(row, kAccountColumnCount - 1));
}

} // namespace bramik
