// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value or the reason there is none: what the catalogue's functions return
// instead of throwing. The reason is a whole sentence for a person to read
// ("539 ch3.type: \"Tc Z\" is not one of the input types ...").

#include <QString>

#include <utility>
#include <variant>

namespace relvo::catalogue {

struct Failure {
    QString message;
};

inline Failure failure(QString message)
{
    return Failure{std::move(message)};
}

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Failure f) : v_(std::move(f)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T &value() const { return std::get<0>(v_); }
    T &value() { return std::get<0>(v_); }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    // Only when not ok().
    const QString &error() const { return std::get<1>(v_).message; }
    Failure failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

} // namespace relvo::catalogue
