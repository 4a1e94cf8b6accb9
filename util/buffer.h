// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request and reply buffers of the link, and the run-time error that
// ends a transaction through its failure trap.

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace relvo {

// Both buffers hold 101 entries, index 0..100.
inline constexpr int buffer_size = 101;

// A run-time error inside a transaction (port not open, conversion error,
// index out of range). Its text is what the failure trap shows.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed array whose every access is bounds-checked: a write or read past
// the end becomes a RuntimeError, never memory corruption.
template <class T>
class CheckedBuffer {
public:
    T &operator[](int i)
    {
        check(i);
        return cells_[static_cast<std::size_t>(i)];
    }
    const T &operator[](int i) const
    {
        check(i);
        return cells_[static_cast<std::size_t>(i)];
    }
    static constexpr int size() { return buffer_size; }
    void fill(T v) { cells_.fill(v); }
    const T *data() const { return cells_.data(); }

private:
    static void check(int i)
    {
        if (i < 0 || i >= buffer_size)
            throw RuntimeError("Subscript out of range (buffer index " + std::to_string(i) + ")");
    }
    std::array<T, buffer_size> cells_{};
};

// Elements 0..count-1 as bytes (each element's low eight bits).
template <class T>
QByteArray to_bytes(const CheckedBuffer<T> &bytes, int count)
{
    QByteArray out;
    out.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(static_cast<uint8_t>(bytes[i])));
    return out;
}

} // namespace relvo
