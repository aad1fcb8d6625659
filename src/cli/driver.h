// The vellacore program: from the argument vector to an exit status.
//
//   RunVellacore                the whole program (main only calls this)
//   ApplyCommandLineVariables   the -c NAME=VALUE settings, after initialisation
//   OutputWouldReplaceInput     whether an output would overwrite the input
//   ChooseRenderers             the output renderers the parameters ask for
//
// Notes:
//  (1) Exit statuses: 0 success (also when nothing had to be processed), 1 a usage, setup or
//      processing error, 2 an unreadable image in layout-only mode.
//  (2) Renderers that cannot open their output are reported (with the path) and dropped; plain
//      text is the default only when no requested output failed, and the exit status is 1.
#pragma once

#include <memory>
#include <vector>

#include <vellacore/publictypes.h>
#include <vellacore/renderer.h>

namespace vellacore {

class VellBaseAPI;

int RunVellacore(int argc, char** argv);

// Applies every "-c NAME=VALUE" of argv through the facade. Returns false (after printing the
// message) when a value has no '='; names no parameter knows are reported and skipped.
bool ApplyCommandLineVariables(int argc, char** argv, VellBaseAPI* api);

// True (after printing why) when an output the parameters ask for in `mode` is the input file
// itself, or the file standard input reads when the input is "stdin" or "-": opening it would
// truncate the input before it is read.
bool OutputWouldReplaceInput(const VellBaseAPI& api, PageSegMode mode, const char* output_base,
                             const char* input);

// Builds the renderers for `mode` in the order the output parameters are considered.
// *error is set when a requested renderer could not be created or could not open its output.
std::vector<std::unique_ptr<VellResultRenderer>> ChooseRenderers(VellBaseAPI* api, PageSegMode mode,
                                                                 const char* output_base,
                                                                 bool* error);

}  // namespace vellacore
