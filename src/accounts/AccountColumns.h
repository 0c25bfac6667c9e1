#pragma once
// The columns of the account grid and the rules that search and sort the account list by them.
// Nothing here knows widgets: the grid's model and the commands of the users page build on it.
#include "accounts/TUserList.h"

#include <QString>

#include <functional>

namespace bramik {

enum AccountColumn { ColAccount, ColUsername, ColPassword, ColRealName, ColEmail, ColCreated };
inline constexpr int kAccountColumnCount = 6;

QString AccountColumnCaption(int column); // "Account", "Username", ...
int AccountColumnWidth(int column);       // the initial width in pixels

// The text a column search looks at: the account's text for columns 1 to 4, empty for the others.
const QByteArray& SearchedText(const TUser& user, int column);

// Upper-cases the letters a to z and leaves every other byte as it is.
QByteArray UpperAZ(const QByteArray& text);
// True when upperNeedle (already upper-cased by UpperAZ) occurs in text upper-cased the same way.
// Makes no copy of text.
bool ContainsUpperAZ(const QByteArray& text, const QByteArray& upperNeedle);

// The indexes, in list order, of the accounts whose column text holds filter in any case of a to z;
// every account when filter is empty.
TSearchList FilterAccounts(const TUserList& users, int column, const QByteArray& filter);

// The sort key after a click on column: -column when it already sorts by that column, else column.
int NextSortKey(int sortKey, int column);
// The order a sort key gives: column 0 disabled first, 1 to 4 by text ignoring letter case in the
// user's locale, 5 newest first; a negative key reverses the rule.
std::function<bool(const TUser& a, const TUser& b)> AccountOrder(int sortKey);
// Reorders the list itself by the sort key.
void SortAccounts(TUserList& users, int sortKey);

// The search state of the grid: which rows it shows while a column search result is up.
// Outside search mode row r is account r; in search mode row r is the account the r-th search
// record names. The filter texts are kept per column, the last filtered column decides the rows.
class TAccountSearch {
public:
    bool searchMode() const { return m_searchMode; }
    const TSearchList& list() const { return m_list; }
    int lastColumn() const { return m_lastColumn; }

    int rowCount(const TUserList& users) const;
    // The account index row shows; -1 for a row outside the view.
    int accountIndex(const TUserList& users, int row) const;
    // The row that shows account index; -1 when no row shows it.
    int rowOf(const TUserList& users, int index) const;

    const QByteArray& filterText(int column) const { return m_filters[column]; }
    void setFilterText(int column, const QByteArray& text) { m_filters[column] = text; }

    // Runs the filter of column over the list and switches search mode on.
    void filter(const TUserList& users, int column);
    // After the list changed under a search result (a deletion, a clear, another project, a sort):
    // runs the last column's filter again so that every row names an existing account.
    void follow(const TUserList& users);
    // Ends search mode and forgets the result and every filter text.
    void end();

private:
    bool m_searchMode = false;
    int m_lastColumn = ColUsername;
    TSearchList m_list;
    QByteArray m_filters[kAccountColumnCount];
};

} // namespace bramik
