#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltro {

// Writes compact JSON straight into a string, byte for byte as nlohmann::json's dump() (with
// invalid UTF-8 replaced) writes the same values, without building a tree first. Keys are
// written in the order given: the caller gives an object's keys sorted, as the tree would
// hold them. A number that is not finite is written as null and makes ok() false.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void null();
    void value(bool v);
    void value(double v);
    void value(std::string_view v);
    void value(const char* v) { value(std::string_view(v)); }
    void value(const std::string& v) { value(std::string_view(v)); }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void value(T v) {
        // The magnitude in modular arithmetic, so the lowest signed value needs no wider type.
        const auto bits = static_cast<std::uint64_t>(v);
        if constexpr (std::is_signed_v<T>) writeWhole(v < 0 ? std::uint64_t{0} - bits : bits, v < 0);
        else writeWhole(bits, false);
    }
    // Text that is already JSON, as one value.
    void raw(std::string_view json);

    template <typename T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    bool ok() const { return ok_; }

private:
    void separate() {
        if (needComma_) out_.push_back(',');
        needComma_ = false;
    }
    void open(char c) {
        separate();
        out_.push_back(c);
    }
    void close(char c) {
        out_.push_back(c);
        needComma_ = true;
    }
    void writeWhole(std::uint64_t magnitude, bool negative);

    std::string& out_;
    bool needComma_ = false;
    bool ok_ = true;
};

}  // namespace veltro
