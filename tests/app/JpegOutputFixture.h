#pragma once
// A temporary folder, and options that mark with both watermarks and write
// ".jpg" into its "out" folder: the start of every JPEG output test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/CodecFixtures.h"
#include "compose/Options.h"

namespace sg::test {

class JpegOutputTest : public ::testing::Test {
 protected:
  JpegOutputTest() {
    options_.SetChecked(Control::ckb_image, true);
    options_.SetChecked(Control::ckb_word, true);
    options_.SetItemIndex(Control::cb_type, 2);  // ".jpg"
    options_.SetText(Control::e_dir, dir_ + "/out");
  }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = tmp_.File(name);
    WriteBytes(path, bytes);
    return path;
  }

  TempDir tmp_;
  std::string dir_ = tmp_.Path();
  MemoryOptionSet options_;
};

}  // namespace sg::test
