#pragma once
// TUserList: the current project's ordered, owning list of accounts, its file name and modified flag.
#include "accounts/TUser.h"

#include <QString>

#include <functional>
#include <vector>

namespace bramik {

inline const QString kUntitled = QStringLiteral("nil");

class TUserList {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TUser& Item(int index) { return m_items.at(static_cast<size_t>(index)); }
    const TUser& Item(int index) const { return m_items.at(static_cast<size_t>(index)); }
    void Append(TUser user) { m_items.push_back(std::move(user)); }
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    void Clear() { m_items.clear(); } // file name and modified flag stay as they are

    // The last account in list order whose user name equals name byte for byte; null when none.
    TUser* FindByName(const QByteArray& name);
    int IndexOfName(const QByteArray& name) const; // -1 when none

    // Reorders the list in place; less tells whether a belongs before b. Equal accounts keep their order.
    void Sort(const std::function<bool(const TUser& a, const TUser& b)>& less);

    // Replaces all accounts at once (used by the project reader once a file has been read whole).
    void ReplaceAll(std::vector<TUser>&& users) { m_items = std::move(users); }
    void RemoveIf(const std::function<bool(const TUser&)>& doomed) { std::erase_if(m_items, doomed); }

    QString fileName = kUntitled;
    bool modified = false;

private:
    std::vector<TUser> m_items;
};

// A column search result: indexes into the account list.
struct TSearchRecord {
    int index = -1;
};
using TSearchList = std::vector<TSearchRecord>;

} // namespace bramik
