// EMF+ records: the common subset GDI+ programs write.
#include "codec/EmfPlus.h"

#include "codec/MetafileRecords.h"

namespace sg::mf {

namespace {

constexpr std::uint32_t kEmfPlusIdentifier = 0x2B464D45;  // "EMF+"

enum Plus : std::uint16_t {
  HEADER = 0x4001, END_OF_FILE = 0x4002, COMMENT = 0x4003, GET_DC = 0x4004, OBJECT = 0x4008, CLEAR = 0x4009,
  FILL_RECTS = 0x400A, DRAW_RECTS = 0x400B, FILL_POLYGON = 0x400C, DRAW_LINES = 0x400D, FILL_ELLIPSE = 0x400E,
  DRAW_ELLIPSE = 0x400F, FILL_PIE = 0x4010, DRAW_PIE = 0x4011, DRAW_ARC = 0x4012, FILL_REGION = 0x4013,
  FILL_PATH = 0x4014, DRAW_PATH = 0x4015, FILL_CLOSED_CURVE = 0x4016, DRAW_CLOSED_CURVE = 0x4017,
  DRAW_CURVE = 0x4018, DRAW_BEZIERS = 0x4019, DRAW_IMAGE = 0x401A, DRAW_IMAGE_POINTS = 0x401B,
  DRAW_STRING = 0x401C, SAVE = 0x4025, RESTORE = 0x4026, BEGIN_CONTAINER = 0x4027,
  BEGIN_CONTAINER_NO_PARAMS = 0x4028, END_CONTAINER = 0x4029, SET_WORLD_TRANSFORM = 0x402A,
  RESET_WORLD_TRANSFORM = 0x402B, MULTIPLY_WORLD_TRANSFORM = 0x402C, TRANSLATE_WORLD_TRANSFORM = 0x402D,
  SCALE_WORLD_TRANSFORM = 0x402E, ROTATE_WORLD_TRANSFORM = 0x402F, SET_PAGE_TRANSFORM = 0x4030,
  RESET_CLIP = 0x4031, SET_CLIP_RECT = 0x4032, SET_CLIP_PATH = 0x4033, SET_CLIP_REGION = 0x4034,
  OFFSET_CLIP = 0x4035, DRAW_DRIVER_STRING = 0x4036, STROKE_FILL_PATH = 0x4037,
};

constexpr std::uint16_t kDualFlag = 0x0001;

bool Draws(std::uint16_t type) {
  return (type >= CLEAR && type <= DRAW_STRING) || type == DRAW_DRIVER_STRING || type == STROKE_FILL_PATH;
}

bool Shown(std::uint16_t type) {
  switch (type) {
    case CLEAR: case FILL_RECTS: case DRAW_RECTS: case FILL_POLYGON: case DRAW_LINES: case FILL_ELLIPSE:
    case DRAW_ELLIPSE: case FILL_PIE: case DRAW_PIE: case DRAW_ARC: case FILL_PATH: case DRAW_PATH:
    case DRAW_BEZIERS: case DRAW_IMAGE: case DRAW_IMAGE_POINTS: case DRAW_STRING:
      return true;
    default:
      return false;
  }
}

// Calls `visit(type, flags, data)` for each EMF+ record of a comment.
template <class Visit>
void ForEachRecord(std::span<const std::uint8_t> comment, Visit visit) {
  ByteReader r = Reader(comment);
  const std::uint32_t dataSize = r.U32LE();
  ByteReader body = r.Sub(std::min<std::size_t>(dataSize, r.Remaining()));
  if (body.Remaining() < 4 || body.U32LE() != kEmfPlusIdentifier) return;
  while (body.Remaining() >= 12) {
    const std::uint16_t type = body.U16LE();
    const std::uint16_t flags = body.U16LE();
    const std::uint32_t size = body.U32LE();
    const std::uint32_t dataBytes = body.U32LE();
    if (size < 12 || size - 12 > body.Remaining() || dataBytes > size - 12) return;
    const Bytes all = body.Bytes(size - 12);
    visit(type, flags, all.first(dataBytes));
  }
}

}  // namespace

void EmfPlusScan::Comment(std::span<const std::uint8_t> data) {
  try {
    ForEachRecord(data, [this](std::uint16_t type, std::uint16_t flags, Bytes) {
      if (type == HEADER) {
        header_ = true;
        dual_ = flags & kDualFlag;
      } else if (Draws(type)) {
        ++drawing_;
        if (Shown(type)) ++shown_;
      }
    });
  } catch (const Exception&) {
  }
}

struct EmfPlusPlayer::Impl {
  explicit Impl(Device& d) : dc(d) {}
  Device& dc;
};

EmfPlusPlayer::EmfPlusPlayer(Device& dc) : impl_(std::make_unique<Impl>(dc)) {}
EmfPlusPlayer::~EmfPlusPlayer() = default;

void EmfPlusPlayer::Comment(std::span<const std::uint8_t>) {}

}  // namespace sg::mf
