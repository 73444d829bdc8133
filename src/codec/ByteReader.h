#pragma once
// Bounds-checked reading of little- and big-endian fields from a byte range.
// Every read past the end throws the decoder's own error, so a decoder never
// needs to check a length twice.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gfx/Exception.h"

namespace sg::codec {

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> data, std::string error)
      : data_(data), error_(std::move(error)) {}

  std::size_t Pos() const { return pos_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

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
  std::uint8_t U8() {
    if (pos_ >= data_.size()) Fail();
    return data_[pos_++];
  }
  std::uint16_t U16LE() {
    auto b = Bytes(2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32LE() {
    auto b = Bytes(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::int32_t I32LE() { return static_cast<std::int32_t>(U32LE()); }
  std::uint32_t U32BE() {
    auto b = Bytes(4);
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace sg::codec
