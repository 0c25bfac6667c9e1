/*
 * Describes the six columns of the account grid and implements searching and sorting the accounts
 * by them. FilterAccounts upper-cases the filter once with UpperAZ and scans each account's
 * SearchedText with ContainsUpperAZ. TAccountSearch keeps one filter text per column and maps grid
 * rows to account indexes through the resulting search list. AccountOrder turns a signed key from
 * NextSortKey into a comparator, which SortAccounts passes to TUserList::Sort.
 */
#include "accounts/AccountColumns.h"

#include <QCollator>

#include <memory>

namespace bramik {

namespace {

struct ColumnInfo {
    const char* caption;
    int width;
};
// Indexed by AccountColumn. The caption and width lookups below do no range check, so column must
// lie in 0 to 5.
constexpr ColumnInfo kColumns[kAccountColumnCount] = {
    { "Account", 56 }, { "Username", 100 }, { "Password", 100 },
    { "Real Name", 113 }, { "Email", 125 }, { "Created", 83 },
};

constexpr char upperAZ(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

QString AccountColumnCaption(int column) { return QString::fromLatin1(kColumns[column].caption); }
int AccountColumnWidth(int column) { return kColumns[column].width; }

const QByteArray& SearchedText(const TUser& user, int column)
{
    // A static empty array lets the Account and Created columns return a reference that stays
    // valid after the call.
    static const QByteArray none;
    switch (column) {
    case ColUsername: return user.userName();
    case ColPassword: return user.password();
    case ColRealName: return user.realName();
    case ColEmail: return user.email();
    default: return none;
    }
}

QByteArray UpperAZ(const QByteArray& text)
{
    // Only ASCII a to z change. A UTF-8 byte such as 0xC3 stays as it is, so a non-ASCII letter
    // matches only in the same case.
    QByteArray upper(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        upper[i] = upperAZ(text[i]);
    return upper;
}

bool ContainsUpperAZ(const QByteArray& text, const QByteArray& upperNeedle)
{
    const qsizetype n = upperNeedle.size();
    // An empty needle matches every text, so an empty filter keeps every account. A needle longer
    // than the text skips the loop and fails.
    if (n == 0)
        return true;
    const char* hay = text.constData();
    const char* needle = upperNeedle.constData();
    for (qsizetype start = 0; start + n <= text.size(); ++start) {
        qsizetype k = 0;
        while (k < n && upperAZ(hay[start + k]) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

TSearchList FilterAccounts(const TUserList& users, int column, const QByteArray& filter)
{
    const QByteArray wanted = UpperAZ(filter);
    TSearchList found;
    for (int i = 0; i < users.Count(); ++i)
        if (ContainsUpperAZ(SearchedText(users.Item(i), column), wanted))
            found.push_back({ i });
    return found;
}

// With key 3, a click on column 3 gives -3 and the next click gives 3 again. Column 0 always stays
// 0, because -0 equals 0.
int NextSortKey(int sortKey, int column) { return column == sortKey ? -column : column; }

std::function<bool(const TUser&, const TUser&)> AccountOrder(int sortKey)
{
    const int column = sortKey < 0 ? -sortKey : sortKey;
    const bool reversed = sortKey < 0;
    switch (column) {
    case ColAccount:
        // The Account order ignores reversal: disabled accounts come first either way.
        return [](const TUser& a, const TUser& b) { return !a.enabled && b.enabled; };
    case ColCreated:
        if (reversed)
            return [](const TUser& a, const TUser& b) { return a.created < b.created; };
        return [](const TUser& a, const TUser& b) { return a.created > b.created; };
    default: {
        // Held by shared_ptr so that every copy of the returned function shares one collator. Each
        // comparison decodes both texts from UTF-8.
        auto collator = std::make_shared<QCollator>();
        collator->setCaseSensitivity(Qt::CaseInsensitive);
        return [collator, column, reversed](const TUser& a, const TUser& b) {
            const int order = collator->compare(QString::fromUtf8(SearchedText(a, column)),
                                                QString::fromUtf8(SearchedText(b, column)));
            // When reversed, the test is > 0 rather than >= 0, which keeps equal texts unordered
            // as a strict ordering needs.
            return reversed ? order > 0 : order < 0;
        };
    }
    }
}

void SortAccounts(TUserList& users, int sortKey) { users.Sort(AccountOrder(sortKey)); }

int TAccountSearch::rowCount(const TUserList& users) const
{
    return m_searchMode ? static_cast<int>(m_list.size()) : users.Count();
}

int TAccountSearch::accountIndex(const TUserList& users, int row) const
{
    if (row < 0 || row >= rowCount(users))
        return -1;
    return m_searchMode ? m_list[static_cast<size_t>(row)].index : row;
}

int TAccountSearch::rowOf(const TUserList& users, int index) const
{
    if (index < 0 || index >= users.Count())
        return -1;
    if (!m_searchMode)
        return index;
    // In search mode the row is found by a linear scan of the search list.
    for (size_t r = 0; r < m_list.size(); ++r)
        if (m_list[r].index == index)
            return static_cast<int>(r);
    return -1;
}

void TAccountSearch::filter(const TUserList& users, int column)
{
    // Uses the filter text stored for column by setFilterText.
    m_list = FilterAccounts(users, column, m_filters[column]);
    m_lastColumn = column;
    m_searchMode = true;
}

void TAccountSearch::follow(const TUserList& users)
{
    if (m_searchMode)
        filter(users, m_lastColumn);
}

void TAccountSearch::end()
{
    m_searchMode = false;
    m_list.clear();
    for (QByteArray& text : m_filters)
        text.clear();
}

} // namespace bramik
