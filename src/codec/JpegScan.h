#pragma once
// One sequential JPEG scan holding every component, rewritten without a
// full decode and encode: its Huffman data is walked once, keeping the
// coefficients of the wanted MCU rows only, and written back with the bits
// of every MCU that was not coded again copied as they were. Internal to
// codec/ (the kept JPEG coding).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sg::codec {

// A Huffman table as a DHT segment gives it.
struct HuffmanCodes {
  std::array<std::uint8_t, 17> bits{};  // codes per length, 1..16
  std::array<std::uint8_t, 256> values{};
};

struct ScanComponent {
  int index = 0;     // the frame's component number, where its blocks are kept
  int h = 1, v = 1;  // blocks per MCU across and down
  int dcTable = 0, acTable = 0;
};

struct ScanLayout {
  std::vector<ScanComponent> components;  // in scan order
  int mcusPerRow = 0;
  int mcuRows = 0;
  unsigned restartInterval = 0;  // MCUs, 0 for none
  std::array<const HuffmanCodes*, 4> dc{};
  std::array<const HuffmanCodes*, 4> ac{};
};

class SequentialScan {
 public:
  // Walks the entropy-coded data that starts at `data` (just past the SOS
  // segment) and ends at the EOI marker, keeping the coefficients of the MCU
  // rows marked in `wanted` (one flag per row). False when the data is not
  // exactly one clean scan (a bad or missing code, a short interval, restart
  // markers out of order, a table libjpeg would refuse, anything but EOI
  // after it): libjpeg then reads the file and reports what it finds.
  bool Walk(const std::uint8_t* data, std::size_t size, const ScanLayout& layout, const std::vector<bool>& wanted);

  // The kept coefficients of block row `row` of frame component `component`
  // (64 per block in natural order, whole MCUs across), or nullptr when that
  // MCU row was not wanted.
  std::int16_t* Row(int component, int row);
  // Block (x, y) of the component was coded again: its MCU is written from
  // the coefficients, and so is the next one, whose DC difference changes.
  void MarkRecoded(int component, int x, int y);

  // Appends the scan's entropy-coded data with its restart markers. False,
  // with `out` in an undefined state, when a block coded again needs a
  // symbol the tables lack or a value beyond 8-bit precision.
  bool Write(std::vector<std::uint8_t>& out) const;

 private:
  struct DecodeTable {
    std::array<std::uint16_t, 512> fast{};  // 9-bit prefix: length << 8 | symbol; 0: longer
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 18> offset{};
    std::array<std::uint8_t, 256> values{};
  };
  struct EncodeTable {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> size{};  // 0: not in the table
  };
  static bool BuildTables(const HuffmanCodes& codes, bool dc, DecodeTable& decode, EncodeTable& encode);
  static void BuildQuick(const HuffmanCodes& codes, std::array<std::int32_t, 1024>& quick);
  bool Destuff(const std::uint8_t* data, std::size_t size);
  std::int16_t* BlockOf(int scanComponent, int mcuRow, int mcuCol, int by, int bx);
  const std::int16_t* BlockOf(int scanComponent, int mcuRow, int mcuCol, int by, int bx) const;
  std::size_t StartOf(std::size_t mcu) const;
  bool Recoded(std::size_t mcu) const;

  ScanLayout layout_;
  std::array<DecodeTable, 4> dcDecode_, acDecode_;
  std::array<EncodeTable, 4> dcEncode_, acEncode_;
  std::array<std::array<std::int32_t, 1024>, 4> acQuick_{};
  std::vector<std::uint8_t> clean_;              // the data without stuffing and restart markers
  std::vector<std::size_t> intervalStart_;       // byte offsets in clean_
  std::vector<std::size_t> mcuEnd_;              // bit offsets in clean_ after each MCU
  std::vector<std::array<int, 4>> rowPred_;      // DC predictions (scan order) at each MCU row's start
  std::vector<std::vector<std::int16_t>> rows_;  // per MCU row: every component's blocks, or empty
  std::vector<int> componentOffset_;             // blocks before the component's within an MCU row, by scan order
  std::vector<int> scanOf_;                      // scan order of each frame component
  std::vector<std::uint8_t> recoded_;            // per MCU
};

}  // namespace sg::codec
