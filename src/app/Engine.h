#pragma once
// One call at program start (window, CLI, tests): registers the picture
// formats and the font substitutions the engine relies on. Idempotent.
namespace sg {
void InitEngine();
}
