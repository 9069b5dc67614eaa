// A request's arguments cross the bridge as numbers, six bytes of their UTF-8
// text each, after the byte count: WebKit hands a message to this process as
// JavaScript values, and a JavaScript string of the arguments (a password, an
// entry) would stay in the engine's heap, where nothing can wipe it, until its
// collector frees it. Numbers in an array can be overwritten: they are read,
// then set to 0 where they lie. (Typed arrays and ArrayBuffers do not cross the
// bridge as such.)
#pragma once

#include <optional>

#include <jsc/jsc.h>

#include "secret_text.hpp"

namespace arkvale::shell::gtk {

struct PackedArgs {
  SecretText text;
  // The count says more than a page may send (PageRequest::kMaxArgsBytes): the
  // numbers were not read, and `text` is empty.
  bool too_large = false;
};

// The arguments' text, or nullopt when `value` is not such an array. The array
// is cleared either way.
[[nodiscard]] std::optional<PackedArgs> take_packed_text(JSCValue* value);

}  // namespace arkvale::shell::gtk
