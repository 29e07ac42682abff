// The page as the executable stores it: its length in four little-endian
// bytes, then the page as one raw deflate stream (tools/Installer/ui/build.mjs
// packs it). Deflated, it takes about two thirds of its size in the stub.
#pragma once

#include <cstddef>
#include <string>

namespace korvan {

// The page's bytes; empty when the stored form is short, corrupt, inflates to
// another length than it says, or says more than any page could be.
std::string unpackPage(const void* stored, size_t size);

}  // namespace korvan
