#pragma once
// EMF+ records (carried in EMF comment records), as GDI+ writes them: the
// common subset of shapes, paths, bitmaps and text, drawn through the
// shared device. Used for files that draw with EMF+ records only; files that
// also carry plain records are drawn from those.
#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "codec/MetafileDevice.h"

namespace sg::mf {

// What a probe learns from a file's EMF+ records without drawing them.
class EmfPlusScan {
 public:
  // The bytes of an EMF comment record after its type and size.
  void Comment(std::span<const std::uint8_t> data);
  bool HasHeader() const { return header_; }
  bool Dual() const { return dual_; }
  int DrawingRecords() const { return drawing_; }
  int ShownRecords() const { return shown_; }

 private:
  bool header_ = false;
  bool dual_ = false;
  int drawing_ = 0;
  int shown_ = 0;
};

class EmfPlusPlayer {
 public:
  explicit EmfPlusPlayer(Device& dc);
  ~EmfPlusPlayer();
  EmfPlusPlayer(const EmfPlusPlayer&) = delete;
  EmfPlusPlayer& operator=(const EmfPlusPlayer&) = delete;

  // The bytes of an EMF comment record after its type and size.
  void Comment(std::span<const std::uint8_t> data);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sg::mf
