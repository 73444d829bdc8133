// WMF player. The first byte picks the framing: 0 gives the bytes as they are,
// 1 puts a standard header before them, 2 a placeable and a standard header
// (both describing a small picture) and an end-of-file record after them, so
// the fuzzer spends its time on records.
#include "metafile_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes;
  int framing = data[0] % 3;
  if (framing == 2) {
    Put32(bytes, 0x9AC6CDD7);
    for (std::uint16_t v : {0, 0, 0, 1440, 1080, 1440}) Put16(bytes, v);
    Put32(bytes, 0);
    Put16(bytes, 0);
  }
  if (framing >= 1) {
    for (std::uint16_t v : {1, 9, 0x0300}) Put16(bytes, v);
    Put32(bytes, static_cast<std::uint32_t>((18 + size - 1) / 2));
    Put16(bytes, 16);
    Put32(bytes, 0);
    Put16(bytes, 0);
    if (framing == 1) {
      // A window, so that the picture has a size.
      for (std::uint16_t v : {5, 0, 0x020C, 40, 60}) Put16(bytes, v);
    }
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  if (framing >= 1) {
    if (bytes.size() % 2) bytes.push_back(0);
    for (std::uint16_t v : {3, 0, 0}) Put16(bytes, v);
  }
  FuzzMetafile(std::move(bytes));
  return 0;
}
