#include "protection/DESCrypt.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace bramik {

namespace {
const char* desCryptRaw(const QByteArray& key, const QByteArray& salt)
{
    // The work area is large (tens of kilobytes); each thread zeroes one once and reuses it.
    thread_local const std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(key.left(8).constData(), salt.left(2).constData(), data.get(), sizeof(crypt_data));
    // libxcrypt marks a failure with a text starting with "*"; a salt outside the crypt(3)
    // alphabet is the only way to get there, and the program always supplies its own.
    return result && result[0] != '*' ? result : nullptr;
}

QByteArray desCrypt(const QByteArray& key, const QByteArray& salt)
{
    if (key.isEmpty())
        return {};
    return QByteArray(desCryptRaw(key, salt));
}
}

bool TDESCrypt::Encrypt()
{
    m_output = desCrypt(m_input, m_salt);
    return true;
}

QByteArray TDESCrypt::Hash(const QByteArray& password)
{
    setInput(password);
    setSalt(MakeSalt());
    Encrypt();
    return m_output;
}

QByteArray DesHash(const QByteArray& password) { return desCrypt(password, kFixedSalt); }

int DesHashTo(const QByteArray& password, char* out)
{
    if (password.isEmpty())
        return 0;
    const char* result = desCryptRaw(password, kFixedSalt);
    if (!result)
        return 0;
    const int length = static_cast<int>(qstrnlen(result, kDesHashLength));
    std::memcpy(out, result, static_cast<size_t>(length));
    return length;
}

} // namespace bramik
