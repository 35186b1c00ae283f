// Owning wrappers for the platform AVI library's file and stream interfaces.
#pragma once

#include "app/handles_win.h"

#include <windows.h>
#include <vfw.h>

namespace snapmoth {

namespace detail {
inline void releaseAviFile(PAVIFILE file) { AVIFileRelease(file); }
inline void releaseAviStream(PAVISTREAM stream) { AVIStreamRelease(stream); }
}  // namespace detail

using UniqueAviFile = Unique<PAVIFILE, detail::releaseAviFile>;
using UniqueAviStream = Unique<PAVISTREAM, detail::releaseAviStream>;

}  // namespace snapmoth
