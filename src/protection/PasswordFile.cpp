/*
 * Writes the .htpasswd file, either with DES crypt hashes made here or by handing the job to a
 * TMD5PasswordFileMaker. PasswordFileText collects the enabled, not left-out accounts in list
 * order, hashes their passwords in parallel through hashAll, and joins "name:hash" CR LF lines.
 * WritePasswordFile picks the path and returns the names left out.
 */
#include "protection/PasswordFile.h"

#include "accounts/TUserList.h"
#include "accounts/UserNames.h"
#include "protection/DESCrypt.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace bramik {

TNoMD5Maker::TNoMD5Maker()
    : std::runtime_error("MD5 password files are made by Apache's htpasswd tool, which is not available here")
{
}

namespace {
// Below this many accounts one thread hashes faster than starting more.
constexpr size_t kAccountsPerThread = 2048;

// One account's hash in a fixed buffer, with length as DesHashTo reported it.
struct Hashed {
    std::array<char, kDesHashLength> text;
    int length = 0;
};

// Hashes passwords[i] into out[i], spreading the work over the machine's cores.
void hashAll(const std::vector<const TUser*>& accounts, std::vector<Hashed>& out)
{
    const size_t count = accounts.size();
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // For example, 5000 accounts give min(cores, 3) threads. With 3 threads the share is 1667: the
    // helpers take 1667 to 3334 and 3334 to 5000, and the caller takes 0 to 1667.
    const size_t threads = std::min(cores, count / kAccountsPerThread + 1);
    auto work = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out[i].length = DesHashTo(accounts[i]->password(), out[i].text.data());
    };
    // Each thread writes only its own range of out. The jthreads join when this vector is
    // destroyed, so out is complete when hashAll returns.
    std::vector<std::jthread> helpers;
    const size_t share = (count + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, std::min(count, t * share), std::min(count, (t + 1) * share));
    // With no accounts, threads is 1 and share is 0, so work(0, 0) does nothing.
    work(0, std::min(count, share));
}
}

QByteArray PasswordFileText(const TUserList& users, QList<QByteArray>* leftOut)
{
    std::vector<const TUser*> accounts;
    accounts.reserve(static_cast<size_t>(users.Count()));
    qsizetype bytes = 0;
    const std::vector<TLeftOutAccount> skipped = LeftOutOfPasswordFile(users);
    auto nextSkipped = skipped.begin();
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& user = users.Item(i);
        if (!user.enabled)
            continue;
        // The same walk in step with the ascending skipped indices as in the MD5 path, so both
        // leave out the same accounts.
        if (nextSkipped != skipped.end() && nextSkipped->index == i) {
            if (leftOut)
                leftOut->append(user.userName());
            ++nextSkipped;
            continue;
        }
        accounts.push_back(&user);
        // The size estimate is the name, ':', the hash and CR LF, so the text is reserved only
        // once.
        bytes += user.userName().size() + 1 + kDesHashLength + 2;
    }
    std::vector<Hashed> hashes(accounts.size());
    hashAll(accounts, hashes);

    QByteArray text;
    text.reserve(bytes);
    for (size_t i = 0; i < accounts.size(); ++i) {
        text += accounts[i]->userName();
        text += ':';
        text.append(hashes[i].text.data(), hashes[i].length);
        text += "\r\n";
    }
    return text;
}

QList<QByteArray> WritePasswordFile(const TUserList& users, const QString& target, bool useMD5,
                                    TMD5PasswordFileMaker* md5, Durability durability)
{
    if (useMD5) {
        if (!md5)
            throw TNoMD5Maker();
        md5->MakePasswordFile(users, target); // leaves out the same accounts as the text below
        QList<QByteArray> leftOut;
        // The left-out names are recomputed here, because the maker returns none.
        for (const TLeftOutAccount& account : LeftOutOfPasswordFile(users))
            leftOut.append(account.userName);
        return leftOut;
    }
    QList<QByteArray> leftOut;
    // The web server reads this file under its own user: it is not owner-only.
    WriteFileSafely(target, PasswordFileText(users, &leftOut), FileAccess::Shared, durability);
    return leftOut;
}

} // namespace bramik
