// Test support: run the built vellacore program and capture what it does, and make scratch
// directories with small language data files.
//
//   ProgramResult RunProgram(args, options)   status, standard output, standard error
//   ScratchDir                                a temporary directory removed with its contents
//   WriteConfigOnlyLanguage                   a language data file holding only configuration
//
// Notes:
//  (1) The program's streams go through files, not pipes, so no amount of output can block it.
//  (2) argv[0] is the program path, which is what the help texts show as the program name.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ccutil/velldatamanager.h"
#include "common/test_helpers.h"

extern char** environ;

namespace vellacore {
namespace testing_support {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

using ScratchDir = TempDir;

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string stdin_bytes;               // given on standard input
  std::string stdin_path;                // when set, standard input reads this file instead
  std::vector<std::string> environment;  // "NAME=value" entries added or replacing
  std::string working_dir;               // empty: the test's own
};

inline ProgramResult RunProgram(const std::vector<std::string>& args,
                                const RunOptions& options = RunOptions()) {
  ProgramResult result;
  ScratchDir streams;
  const std::string in_path = streams.File("stdin");
  const std::string out_path = streams.File("stdout");
  const std::string err_path = streams.File("stderr");
  WriteFile(in_path, options.stdin_bytes);

  std::vector<std::string> argv_text = {VELLACORE_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    bool replaced = false;
    for (const std::string& added : options.environment) {
      if (item.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0) {
        replaced = true;
      }
    }
    if (!replaced) env_text.push_back(item);
  }
  env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> env;
  for (std::string& item : env_text) env.push_back(item.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string& stdin_source = options.stdin_path.empty() ? in_path : options.stdin_path;
  posix_spawn_file_actions_addopen(&actions, 0, stdin_source.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int wait_status = 0;
  if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// Writes dir/<language>.traineddata holding only a configuration component that makes the
// engine initialise from configuration alone (no recogniser), plus `extra_config` lines.
inline bool WriteConfigOnlyLanguage(const std::string& dir, const std::string& language,
                                    const std::string& extra_config = "") {
  VelldataManager manager;
  const std::string config = "velledit_init_config_only 1\n" + extra_config;
  manager.OverwriteEntry(VELLDATA_CONFIG, config.data(), config.size());
  return manager.SaveContainer(dir + "/" + language + ".traineddata");
}

}  // namespace testing_support
}  // namespace vellacore
