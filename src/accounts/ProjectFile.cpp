/*
 * Encodes and decodes project files, one fixed-size record per account. Each record holds five
 * text slots of 256 bytes (a length byte and up to 255 bytes), then the enabled byte at 1280, then
 * the little-endian double creation date at 1288, for 1296 bytes in all. Site settings travel as
 * extra records whose user name is a reserved key and whose password holds the value. Both the
 * reader and the writer move data in chunks of 256 records instead of one record at a time.
 */
#include "accounts/ProjectFile.h"

#include "accounts/FtpPasswordScramble.h"
#include "accounts/TUserList.h"
#include "base/RegularFile.h"
#include "base/SafeFileWriter.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <optional>

namespace bramik {

namespace {
// One length byte plus 255 text bytes; field f starts at f * 256, so Notes (4) starts at 1024.
constexpr int kTextSlot = 256;
constexpr int kEnabledOffset = 1280;
// Bytes 1281 to 1287 stay zero as padding before the 8-byte date.
constexpr int kCreatedOffset = 1288;
constexpr int kRecordsPerChunk = 256;

TUser settingsRecord(TSiteSettings::Key key, const TSiteSettings& site, double savedAt)
{
    TUser record;
    record.setUserName(TSiteSettings::ProjectKey(key));
    const QByteArray value = CutText(site[key]);
    // Only the FTP password is scrambled on disk; the reader unscrambles it again.
    record.setPassword(key == TSiteSettings::FtpPassword ? ScrambleFtpPassword(value) : value);
    record.enabled = false;
    record.created = savedAt;
    return record;
}

std::optional<TSiteSettings::Key> settingsKeyOf(const QByteArray& userName)
{
    // Walks the keys in enum order and returns the first whose reserved name matches byte for
    // byte.
    for (int k = 0; k < TSiteSettings::KeyCount; ++k)
        if (userName == TSiteSettings::ProjectKey(TSiteSettings::Key(k)))
            return TSiteSettings::Key(k);
    return std::nullopt;
}
}

void EncodeRecord(const TUser& user, char* out)
{
    // Zeroing first keeps unused slot bytes and padding at zero, so equal accounts give equal
    // records.
    std::memset(out, 0, kRecordSize);
    for (int f = 0; f < TUser::FieldCount; ++f) {
        const QByteArray& text = user.text(TUser::Field(f));
        // Longer texts are cut so the length still fits the single length byte.
        const int length = static_cast<int>(std::min<qsizetype>(text.size(), kMaxTextBytes));
        char* slot = out + f * kTextSlot;
        slot[0] = static_cast<char>(length);
        std::memcpy(slot + 1, text.constData(), static_cast<size_t>(length));
    }
    out[kEnabledOffset] = user.enabled ? 1 : 0;
    // The date is written byte by byte at an unaligned offset, so the record stays the same on any
    // host.
    qToLittleEndian(user.created, out + kCreatedOffset);
}

TUser DecodeRecord(const char* data, int size)
{
    // Only a short last record needs copying, to read its missing bytes as zero.
    std::array<char, kRecordSize> padded;
    const char* record = data;
    if (size < kRecordSize) {
        padded.fill(0);
        std::memcpy(padded.data(), data, static_cast<size_t>(std::max(size, 0)));
        record = padded.data();
    }
    TUser user;
    for (int f = 0; f < TUser::FieldCount; ++f) {
        const char* slot = record + f * kTextSlot;
        // Read as unsigned so lengths 128 to 255 do not turn negative. The largest length, 255,
        // ends exactly at the slot's last byte.
        const int length = static_cast<unsigned char>(slot[0]);
        user.setText(TUser::Field(f), QByteArray(slot + 1, length));
    }
    user.enabled = record[kEnabledOffset] != 0;
    user.created = qFromLittleEndian<double>(record + kCreatedOffset);
    return user;
}

TProjectContents ReadProjectFile(const QString& path)
{
    TRegularFile file(path);
    TProjectContents contents;
    contents.identity = file.identity();
    std::array<QByteArray, TSiteSettings::KeyCount> keyed;
    // One slot more than whole records covers a short tail record.
    contents.accounts.reserve(static_cast<size_t>(file.identity().size / kRecordSize + 1));
    std::vector<char> chunk(static_cast<size_t>(kRecordSize) * kRecordsPerChunk);
    for (;;) {
        const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got == 0)
            break;
        // The last record of a read may be short: a 1300-byte file yields one full record and one
        // of 4 bytes whose rest decodes as zero.
        for (qint64 at = 0; at < got; at += kRecordSize) {
            TUser user = DecodeRecord(chunk.data() + at, static_cast<int>(std::min<qint64>(kRecordSize, got - at)));
            // A "%" name never becomes an account. Only a known key is kept, and a later record of
            // the same key overwrites an earlier one.
            if (user.userName().startsWith('%')) {
                if (const auto key = settingsKeyOf(user.userName())) {
                    keyed[*key] = user.password();
                    ++contents.settingsRecords;
                }
                continue;
            }
            contents.accounts.push_back(std::move(user));
        }
        // A read returning a partial record is taken as the end of the file; a zero-length read
        // ends the loop too.
        if (got % kRecordSize != 0)
            break; // only the last read can end inside a record
    }
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        const auto key = TSiteSettings::Key(k);
        contents.site[key] = key == TSiteSettings::FtpPassword ? UnscrambleFtpPassword(keyed[k]) : keyed[k];
    }
    return contents;
}

TFileIdentity WriteProjectFile(const QString& path, const TUserList& users, const TSiteSettings& site, double savedAt)
{
    // Where each settings record goes: in place of the last account of that name, else appended.
    std::array<int, TSiteSettings::KeyCount> placeOf {};
    // Marks, for each account, which settings key it carries. IndexOfName returns the last match,
    // so with "%fullHost" at 3 and 7, index 7 carries the setting and index 3 is written
    // unchanged.
    std::vector<int> keyAt(static_cast<size_t>(users.Count()), -1);
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        placeOf[k] = users.IndexOfName(TSiteSettings::ProjectKey(TSiteSettings::Key(k)));
        if (placeOf[k] >= 0)
            keyAt[static_cast<size_t>(placeOf[k])] = k;
    }

    TSafeFileWriter writer(path, FileAccess::OwnerOnly);
    std::vector<char> chunk;
    chunk.reserve(static_cast<size_t>(kRecordSize) * kRecordsPerChunk);
    auto put = [&](const TUser& user) {
        chunk.resize(chunk.size() + kRecordSize);
        EncodeRecord(user, chunk.data() + chunk.size() - kRecordSize);
        // Once a chunk holds 256 records it is handed to the writer and reused.
        if (chunk.size() >= static_cast<size_t>(kRecordSize) * kRecordsPerChunk) {
            writer.write(chunk.data(), static_cast<qsizetype>(chunk.size()));
            chunk.clear();
        }
    };
    for (int i = 0; i < users.Count(); ++i) {
        const int k = keyAt[static_cast<size_t>(i)];
        put(k < 0 ? users.Item(i) : settingsRecord(TSiteSettings::Key(k), site, savedAt));
    }
    for (int k = 0; k < TSiteSettings::KeyCount; ++k)
        if (placeOf[k] < 0)
            put(settingsRecord(TSiteSettings::Key(k), site, savedAt));
    // Flushes the remainder, which may be empty. commit then puts the whole file in place of path.
    writer.write(chunk.data(), static_cast<qsizetype>(chunk.size()));
    writer.commit();
    return writer.written();
}

} // namespace bramik
