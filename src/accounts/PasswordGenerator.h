#pragma once
// Random passwords shaped by a pattern: "a" lower-case letter, "A" upper-case letter, "b" either,
// "#" digit, "$" symbol; every other pattern character stands for itself.
#include <QByteArray>

#include <functional>
#include <optional>

namespace bramik {

// A source of reals uniform in [0, 1); nothing when it cannot deliver one.
using TRandomSource = std::function<std::optional<double>()>;

// The system's cryptographic generator.
std::optional<double> SystemRandomReal();

// One password with one character per pattern character. A class character whose draw fails is
// replaced by its fixed fallback ("0", "g", "X", "p"; nothing for "$").
QByteArray GeneratePassword(const QByteArray& pattern, const TRandomSource& random = SystemRandomReal);

// The character of a class of n characters that the real r selects: the first byte of
// HMAC-SHA1(key = r as general-format decimal text, message = "vellum"), modulo n.
int ClassPosition(double r, int n);

} // namespace bramik
