#pragma once
// Bounds-checked reading of little-endian fields from a byte range. Every
// read past the end throws the decoder's own error, so a decoder never needs
// to check a length twice.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "gfx/Exception.h"

namespace sg::codec {

class ByteReader {
 public:
  // `error` is the text thrown on a short read; it must outlive the reader.
  ByteReader(std::span<const std::uint8_t> data, const char* error) : data_(data), error_(error) {}

  std::size_t Pos() const { return pos_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Remaining() const { return data_.size() - pos_; }
  // The bytes not read yet.
  std::span<const std::uint8_t> Rest() const { return data_.subspan(pos_); }
  std::span<const std::uint8_t> All() const { return data_; }

  [[noreturn]] void Fail() const { throw EInvalidGraphic(error_); }

  void Seek(std::size_t pos) {
    if (pos > data_.size()) Fail();
    pos_ = pos;
  }
  void Skip(std::size_t n) {
    if (n > Remaining()) Fail();
    pos_ += n;
  }
  // The next n bytes, consumed.
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    if (n > Remaining()) Fail();
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A reader over the next n bytes, which are consumed.
  ByteReader Sub(std::size_t n) { return ByteReader(Bytes(n), error_); }
  // A reader over [offset, offset + n) of the whole range, without moving.
  ByteReader At(std::size_t offset, std::size_t n) const {
    if (offset > data_.size() || n > data_.size() - offset) Fail();
    return ByteReader(data_.subspan(offset, n), error_);
  }

  std::uint8_t U8() {
    if (pos_ >= data_.size()) Fail();
    return data_[pos_++];
  }
  std::uint16_t U16LE() {
    auto b = Bytes(2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::int16_t I16LE() { return static_cast<std::int16_t>(U16LE()); }
  std::uint32_t U32LE() {
    auto b = Bytes(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::int32_t I32LE() { return static_cast<std::int32_t>(U32LE()); }
  float F32LE() {
    const std::uint32_t bits = U32LE();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  const char* error_;
};

}  // namespace sg::codec
