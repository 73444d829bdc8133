#pragma once
// Little-endian readers and writers for metafile records. The reader never
// reads outside its span: every read past the end throws.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QPointF>

#include "gfx/Exception.h"

namespace sg::mf {

// A record or file that ends before its fields do.
class ETruncated : public EInvalidGraphic {
 public:
  ETruncated() : EInvalidGraphic("Metafile is truncated") {}
};

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Size() const { return size_; }
  std::size_t Pos() const { return pos_; }
  std::size_t Left() const { return size_ - pos_; }
  const std::uint8_t* Data() const { return data_; }

  void Seek(std::size_t pos) {
    if (pos > size_) throw ETruncated();
    pos_ = pos;
  }
  void Skip(std::size_t n) {
    if (n > Left()) throw ETruncated();
    pos_ += n;
  }
  std::uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  std::uint16_t U16() {
    Need(2);
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::uint32_t U32() {
    Need(4);
    std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) | (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                      (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                      (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  float F32() {
    std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A sub-reader over the next n bytes, which are consumed.
  ByteReader Sub(std::size_t n) {
    Need(n);
    ByteReader r(data_ + pos_, n);
    pos_ += n;
    return r;
  }
  // A sub-reader over [offset, offset + n) of the whole span, without moving.
  ByteReader At(std::size_t offset, std::size_t n) const {
    if (offset > size_ || n > size_ - offset) throw ETruncated();
    return ByteReader(data_ + offset, n);
  }

 private:
  void Need(std::size_t n) const {
    if (n > size_ - pos_) throw ETruncated();
  }
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
};

// `count` points of two 16-bit coordinates, x first; the count is checked
// against the bytes left before anything is allocated.
inline std::vector<QPointF> ReadPoints16(ByteReader& r, std::size_t count) {
  if (count > r.Left() / 4) throw ETruncated();
  std::vector<QPointF> pts;
  pts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    double x = r.I16();
    double y = r.I16();
    pts.emplace_back(x, y);
  }
  return pts;
}

class ByteWriter {
 public:
  void U8(std::uint8_t v) { buf_.push_back(v); }
  void U16(std::uint16_t v) {
    buf_.push_back(static_cast<std::uint8_t>(v));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void PatchU16(std::size_t at, std::uint16_t v) {
    buf_[at] = static_cast<std::uint8_t>(v);
    buf_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::size_t Size() const { return buf_.size(); }
  std::vector<std::uint8_t>& Buffer() { return buf_; }

 private:
  std::vector<std::uint8_t> buf_;
};

}  // namespace sg::mf
