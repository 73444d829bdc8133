#pragma once
// Errors of the GIF encoder, carrying the encoder's own English texts
// ("Unsupported GIF version", "Color not in color table", ...).
#include "gfx/Exception.h"

namespace sg {

class GIFException : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

}  // namespace sg
