#pragma once
// The project file: a headerless run of 1296-byte records, one per account, followed by the seven
// settings records that carry the site settings under reserved user names.
#include "accounts/SiteSettings.h"
#include "accounts/TUser.h"
#include "base/FileIdentity.h"

#include <QString>

#include <vector>

namespace bramik {

class TUserList;

inline constexpr int kRecordSize = 1296;

// Encodes one account into exactly kRecordSize bytes at out.
void EncodeRecord(const TUser& user, char* out);
// Decodes one record of size bytes (at most kRecordSize); missing bytes count as zero.
TUser DecodeRecord(const char* data, int size);

struct TProjectContents {
    std::vector<TUser> accounts; // in file order, without any account whose name begins with "%"
    TSiteSettings site;          // from the last record of each key; empty where a key is missing
    TFileIdentity identity;      // of the file read, taken from the open file
    int settingsRecords = 0;     // how many records carried a settings key
    // Whether this program could have written the file: empty, or whole records with at least one
    // settings record. Reading does not ask for it; writers that replace a file do.
    bool looksLikeProject() const
    {
        return identity.size == 0 || (identity.size % kRecordSize == 0 && settingsRecords > 0);
    }
};

// Reads a project file, streaming its records. Throws TFileError naming the file, also when it is
// not a regular file.
TProjectContents ReadProjectFile(const QString& path);

// Writes the accounts followed by the settings records, replacing path only once the whole file
// is on disk. An account whose user name is a settings key carries that setting in its place, as
// the settings records are matched by name; the keys found nowhere are appended in key order.
// Settings records are disabled, otherwise empty, and dated savedAt. Throws TFileError naming path.
// Returns the identity of the file written. The caller holds the project's TProjectLock.
TFileIdentity WriteProjectFile(const QString& path, const TUserList& users, const TSiteSettings& site, double savedAt);

} // namespace bramik
