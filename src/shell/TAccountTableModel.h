#pragma once
// The account grid's model: reads the account list row by row as the view draws it. It holds no
// copy of the accounts and no item objects; the search state maps rows to account indexes.
#include "accounts/AccountColumns.h"
#include "accounts/TUserList.h"

#include <QAbstractTableModel>
#include <QLocale>

namespace bramik {

class TAccountTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TAccountTableModel(TUserList& users, const TAccountSearch& search, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The check box of column 0 switches the row's account on or off.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int accountIndex(int row) const { return m_search.accountIndex(m_users, row); }
    // After the list or the search result changed as a whole.
    void resetRows();
    // After the account shown in row changed.
    void rowChanged(int row);

signals:
    void accountToggled(int accountIndex);

private:
    TUserList& m_users;
    const TAccountSearch& m_search;
    QLocale m_locale;
};

} // namespace bramik
