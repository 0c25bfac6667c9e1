#pragma once
// TUser: one account. Five texts of at most 255 bytes, the enabled flag and the creation date-time.
#include "base/Text.h"

#include <QByteArray>
#include <QDateTime>

#include <array>

namespace bramik {

// Date-times as stored: whole days since 1899-12-30 plus the fraction of the day, local time.
double ToDayNumber(const QDateTime& localTime);
QDateTime FromDayNumber(double days); // invalid for values that name no representable date
double Now();

class TUser {
public:
    enum Field { UserName, Password, RealName, Email, Notes };
    static constexpr int FieldCount = 5;

    const QByteArray& text(Field field) const { return m_texts[field]; }
    // Stores the text cut to 255 bytes (never splitting a UTF-8 character).
    void setText(Field field, const QByteArray& value) { m_texts[field] = CutText(value); }

    const QByteArray& userName() const { return m_texts[UserName]; }
    const QByteArray& password() const { return m_texts[Password]; }
    const QByteArray& realName() const { return m_texts[RealName]; }
    const QByteArray& email() const { return m_texts[Email]; }
    const QByteArray& notes() const { return m_texts[Notes]; }
    void setUserName(const QByteArray& v) { setText(UserName, v); }
    void setPassword(const QByteArray& v) { setText(Password, v); }
    void setRealName(const QByteArray& v) { setText(RealName, v); }
    void setEmail(const QByteArray& v) { setText(Email, v); }
    void setNotes(const QByteArray& v) { setText(Notes, v); }

    bool enabled = false;
    double created = 0.0;

    friend bool operator==(const TUser&, const TUser&) = default;

private:
    std::array<QByteArray, FieldCount> m_texts;
};

} // namespace bramik
