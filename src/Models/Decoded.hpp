#pragma once

#include <optional>
#include <string>
#include <utility>

namespace veltro {

// The outcome of a strict decoder: a value, or the reason it was refused.
template <typename T>
class [[nodiscard]] Decoded {
public:
    Decoded(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    static Decoded failure(std::string error) {
        Decoded d;
        d.error_ = std::move(error);
        return d;
    }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    // Preconditions: ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }

    // Empty when ok().
    const std::string& error() const noexcept { return error_; }

    std::optional<T> toOptional() && { return std::move(value_); }

private:
    Decoded() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace veltro
