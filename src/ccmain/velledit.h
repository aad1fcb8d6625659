// Engine initialisation helpers shared by the engine and the facade.
//
// Defines:
//   LanguageCodeIsSafe       whether a language code stays inside the data directory
//   ListLanguagesIn          the language data files below a data directory
//   ProgramDataDirectory     where an installed or freshly built program keeps its language data
//
// The engine's own initialisation steps (SetupDataDirectory, LoadLanguages, LoadLanguageData,
// SplitLanguageString, LoadModels, UnifyFontIds, ResetAdaptation) are members of Vellacore,
// defined in velledit.cpp.
#pragma once

#include <string>
#include <vector>

namespace vellacore {

// False for codes that are absolute paths or hold a ".." component ("../x", "a/../../x",
// "/etc/x", "C:x"): the container path is data directory + code + ".traineddata", and language
// strings come from users and from language data.
bool LanguageCodeIsSafe(const std::string& code);

// Appends, sorted byte-wise, "name" or "folder/name" for every file "name.traineddata" below
// datadir (entries beginning with '.' skipped; link loops and unreadable folders tolerated).
void ListLanguagesIn(const std::string& datadir, std::vector<std::string>* langs);

// The first folder that exists of: the program's folder + "/velldata" (a build tree), the
// installed data folder relative to the program and relative to the library, and the data
// folder of the configured installation prefix; empty when none does.
std::string ProgramDataDirectory();

}  // namespace vellacore
