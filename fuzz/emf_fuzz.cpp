// EMF player. An even first byte puts a sound 40 x 30 pixel header before
// the rest and an end-of-file record after it, so the fuzzer spends its time
// on records; an odd one gives the bytes as they are.
#include "metafile_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes;
  if ((data[0] & 1) == 0) {
    Put32(bytes, 1);
    Put32(bytes, 108);
    for (std::uint32_t v : {0u, 0u, 39u, 29u, 0u, 0u, 1058u, 794u, 0x464D4520u, 0x10000u}) Put32(bytes, v);
    Put32(bytes, static_cast<std::uint32_t>(108 + size - 1));
    Put32(bytes, 0);
    Put16(bytes, 32);
    Put16(bytes, 0);
    for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1440u, 508u, 381u, 0u, 0u, 0u, 508000u, 381000u}) Put32(bytes, v);
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  if ((data[0] & 1) == 0) {
    while (bytes.size() % 4) bytes.push_back(0);
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(bytes, v);
  }
  FuzzMetafile(std::move(bytes));
  return 0;
}
