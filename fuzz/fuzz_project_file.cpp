// libFuzzer target for the project file reader. The input is taken as a project file's bytes:
//
//  1. every 1296-byte chunk (the last one possibly short) goes through DecodeRecord on its own,
//     and EncodeRecord must give back the same bytes for what the record holds;
//  2. the bytes are written to a file and read with ReadProjectFile, which must agree with the
//     chunk-by-chunk decoding: the same accounts in the same order without the "%" names, and
//     each setting from the last record carrying its key;
//  3. the accounts and settings read are written again with WriteProjectFile and read back, which
//     must give the same accounts and settings.
//
// Any disagreement aborts, so libFuzzer keeps the input as a crash.
#include "accounts/FtpPasswordScramble.h"
#include "accounts/ProjectFile.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace bramik;

namespace {

constexpr int kTextSlot = 256; // one length byte and up to 255 text bytes
constexpr int kEnabledOffset = 1280;
constexpr int kCreatedOffset = 1288;

[[noreturn]] void violated(const char* what)
{
    std::fprintf(stderr, "fuzz_project_file: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        violated(what);
}

// Accounts compared field by field, the date by its bits: a NaN read from the file must come back
// as the same NaN, which operator== cannot tell.
bool sameAccount(const TUser& a, const TUser& b)
{
    for (int f = 0; f < TUser::FieldCount; ++f)
        if (a.text(TUser::Field(f)) != b.text(TUser::Field(f)))
            return false;
    return a.enabled == b.enabled && std::memcmp(&a.created, &b.created, sizeof(double)) == 0;
}

bool sameAccounts(const std::vector<TUser>& a, const std::vector<TUser>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameAccount(a[i], b[i]))
            return false;
    return true;
}

// Temporary files on a memory file system when there is one: every WriteProjectFile syncs.
QTemporaryDir& workFolder()
{
    static QTemporaryDir folder(
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        + QStringLiteral("/bramik-fuzz-XXXXXX"));
    if (!folder.isValid())
        violated("cannot make a temporary folder");
    return folder;
}

void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        violated("cannot write the input file");
    if (size > 0 && file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != qint64(size))
        violated("short write of the input file");
}

// Step 1 for one chunk: decoding, then the invariants a decoded record keeps.
TUser decodeChunk(const uint8_t* data, int size)
{
    const TUser user = DecodeRecord(reinterpret_cast<const char*>(data), size);
    std::array<uint8_t, kRecordSize> padded {};
    std::memcpy(padded.data(), data, static_cast<size_t>(size));

    for (int f = 0; f < TUser::FieldCount; ++f) {
        const QByteArray& text = user.text(TUser::Field(f));
        check(text.size() <= kMaxTextBytes, "a decoded text is longer than 255 bytes");
        // The slot's length byte says how many bytes follow, and they are taken as they are.
        const uint8_t* slot = padded.data() + f * kTextSlot;
        check(text.size() == slot[0], "a decoded text's length is not its slot's length byte");
        check(std::memcmp(text.constData(), slot + 1, slot[0]) == 0, "a decoded text differs from its slot");
    }
    check(user.enabled == (padded[kEnabledOffset] != 0), "the enabled flag is not the flag byte");
    check(std::memcmp(&user.created, padded.data() + kCreatedOffset, sizeof(double)) == 0,
          "the date is not the stored little-endian double");

    // Encoding what was decoded gives the record back, up to the bytes no field covers: the slots'
    // unused tails, the flag as 0 or 1, and the padding between the flag and the date.
    std::array<char, kRecordSize> encoded;
    EncodeRecord(user, encoded.data());
    std::array<uint8_t, kRecordSize> expected {};
    for (int f = 0; f < TUser::FieldCount; ++f) {
        const uint8_t* slot = padded.data() + f * kTextSlot;
        std::memcpy(expected.data() + f * kTextSlot, slot, size_t(slot[0]) + 1);
    }
    expected[kEnabledOffset] = user.enabled ? 1 : 0;
    std::memcpy(expected.data() + kCreatedOffset, padded.data() + kCreatedOffset, sizeof(double));
    check(std::memcmp(encoded.data(), expected.data(), kRecordSize) == 0, "encoding a decoded record changes it");
    check(sameAccount(DecodeRecord(encoded.data(), kRecordSize), user), "a re-encoded record decodes differently");
    return user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Step 1: the records one by one, and what a reader of the whole file should make of them.
    std::vector<TUser> expectedAccounts;
    std::array<QByteArray, TSiteSettings::KeyCount> expectedKeyed;
    for (size_t at = 0; at < size; at += kRecordSize) {
        const int chunk = static_cast<int>(std::min<size_t>(kRecordSize, size - at));
        TUser user = decodeChunk(data + at, chunk);
        if (user.userName().startsWith('%')) {
            for (int k = 0; k < TSiteSettings::KeyCount; ++k)
                if (user.userName() == TSiteSettings::ProjectKey(TSiteSettings::Key(k)))
                    expectedKeyed[k] = user.password();
            continue;
        }
        expectedAccounts.push_back(std::move(user));
    }
    TSiteSettings expectedSite;
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        const auto key = TSiteSettings::Key(k);
        expectedSite[key] = key == TSiteSettings::FtpPassword ? UnscrambleFtpPassword(expectedKeyed[k]) : expectedKeyed[k];
    }

    // Step 2: the reader.
    QTemporaryDir& folder = workFolder();
    const QString input = folder.filePath(QStringLiteral("input.bramik"));
    writeFile(input, data, size);
    TProjectContents contents;
    try {
        contents = ReadProjectFile(input);
    } catch (const TFileError&) {
        violated("ReadProjectFile failed on a readable file");
    }
    for (const TUser& user : contents.accounts) {
        check(!user.userName().startsWith('%'), "an account read has a name beginning with \"%\"");
        for (int f = 0; f < TUser::FieldCount; ++f)
            check(user.text(TUser::Field(f)).size() <= kMaxTextBytes, "an account read has a text over 255 bytes");
    }
    check(sameAccounts(contents.accounts, expectedAccounts), "ReadProjectFile disagrees with DecodeRecord");
    check(contents.site == expectedSite, "the settings read are not those of the last records carrying their keys");

    // Step 3: written again and read back.
    TUserList users;
    for (const TUser& user : contents.accounts)
        users.Append(user);
    const QString rewritten = folder.filePath(QStringLiteral("rewritten.bramik"));
    constexpr double kSavedAt = 46000.5;
    try {
        WriteProjectFile(rewritten, users, contents.site, kSavedAt);
    } catch (const TFileError&) {
        violated("WriteProjectFile failed");
    }
    check(QFile(rewritten).size() == qint64(users.Count() + TSiteSettings::KeyCount) * kRecordSize,
          "the rewritten file is not one record per account plus the settings records");
    TProjectContents again;
    try {
        again = ReadProjectFile(rewritten);
    } catch (const TFileError&) {
        violated("ReadProjectFile failed on the rewritten file");
    }
    check(sameAccounts(again.accounts, contents.accounts), "the rewritten file gives other accounts");
    check(again.site == contents.site, "the rewritten file gives other settings");
    return 0;
}
