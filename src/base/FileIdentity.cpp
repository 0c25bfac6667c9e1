/*
 * Builds a TFileIdentity from stat data, taken either from a stat structure the caller already has
 * or from a fresh stat() of a path, which follows links.
 */
#include "base/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace bramik {

TFileIdentity IdentityOf(const struct stat& st)
{
    // Seconds and nanoseconds are combined into one count of nanoseconds: tv_sec 2 with tv_nsec 5
    // gives 2000000005.
    return TFileIdentity { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::int64_t>(st.st_size),
                           static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

std::optional<TFileIdentity> FileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

} // namespace bramik
