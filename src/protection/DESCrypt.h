#pragma once
// TDESCrypt: traditional DES-based crypt(3) with the program's fixed salt.
#include <QByteArray>

namespace bramik {

inline constexpr auto kFixedSalt = "Jq";

class TDESCrypt {
public:
    // Assigning keeps the first 8 bytes: crypt(3) reads no more of a key or a salt.
    void setInput(const QByteArray& text) { m_input = text.left(8); }
    void setSalt(const QByteArray& text) { m_salt = text.left(8); }
    const QByteArray& Input() const { return m_input; }
    const QByteArray& Salt() const { return m_salt; }
    const QByteArray& Output() const { return m_output; }

    // Output becomes the 13-character crypt(3) of Input with the first two characters of Salt, or
    // empty when Input is empty. Always succeeds.
    bool Encrypt();

    static QByteArray MakeSalt() { return kFixedSalt; }
    // Input = password, Salt = MakeSalt(), Encrypt, Output.
    QByteArray Hash(const QByteArray& password);

private:
    QByteArray m_input;
    QByteArray m_salt;
    QByteArray m_output;
};

inline constexpr int kDesHashLength = 13;

// The same hash without an instance, safe to call from several threads at once.
QByteArray DesHash(const QByteArray& password);
// As DesHash, into out (room for kDesHashLength bytes); returns the length written (0 or 13).
int DesHashTo(const QByteArray& password, char* out);

} // namespace bramik
