// Pieces of the document loop that stand on their own: list splitting and the exact
// snapshot of parameter values taken around a retry.
//
//   SplitImageList       a list text to image names
//   SnapshotParameters   every parameter value of the global and an engine registry, as text
//   RestoreParameters    puts a snapshot back into the same registries
//   ReadPageImage        reads an image after checking from its header that its size is usable
//
// Notes:
//  (1) A snapshot entry is "name\tlength\tvalue\n": any value (blanks, tabs, line ends, any
//      length) comes back byte for byte, and doubles carry enough digits to read back exactly.
//  (2) A snapshot only fits the registries it was taken from, unchanged in between.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Pix;

namespace vellacore {

class ParamRegistry;

// Splits at '\n'; every line is an entry (also an empty one), except a last line without a
// '\n' that is empty. Trailing '\r' and '\n' are removed from each entry. No length limit.
std::vector<std::string> SplitImageList(const char* text);

// `engine` may be null (only the global registry is taken).
std::string SnapshotParameters(const ParamRegistry* engine);

// False when the snapshot does not match the registries (nothing more is changed then).
bool RestoreParameters(const std::string& snapshot, ParamRegistry* engine);

// The image of a file or of memory bytes, or null: unreadable, or wider or higher than page
// coordinates allow (reported with `name` before anything is decoded). The caller owns it.
Pix* ReadPageImage(const char* path);
Pix* ReadPageImage(const unsigned char* data, size_t size, const char* name);

}  // namespace vellacore
