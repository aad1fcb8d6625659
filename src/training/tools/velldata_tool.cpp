// velldata_tool: lists, extracts and combines the components of a language data container.
//
// Component files are named PREFIX.NAME where NAME is the component's name ("lstm",
// "lstm-unicharset", "version", ...), as --extract writes them and --combine reads them.
#include <cstdio>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/velldatamanager.h"

using namespace vellacore;

namespace {

const char kUsage[] =
    "Usage: velldata_tool --list FILE.traineddata\n"
    "       velldata_tool --extract FILE.traineddata PREFIX   (writes PREFIX.NAME per component)\n"
    "       velldata_tool --combine PREFIX OUT.traineddata    (reads every PREFIX.NAME present)\n"
    "       velldata_tool --overwrite FILE.traineddata COMPONENT-FILE...  (PREFIX.NAME files)\n";

// Reads in pieces of 65536 bytes, so the size need not be known: 150000 bytes arrive as 65536,
// 65536 and 18928. If the file cannot be opened, data is left alone; after a read error it holds
// the part read so far, so use it only when the result is true.
bool ReadFile(const std::string& path, std::vector<char>* data) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  data->clear();
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    data->insert(data->end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before the file is closed.
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

bool WriteFile(const std::string& path, const std::vector<char>& data) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
  // fclose stands first so that the file is closed even after a short write. Its result matters as
  // well, because buffered bytes may reach the disk only now and fail there. Empty data succeeds
  // and leaves an empty file.
  return fclose(file) == 0 && ok;
}

// The component type a file name ends in (".NAME"); false when none matches.
bool TypeOfFile(const std::string& path, VelldataType* type) {
  // The search starts after the last slash, so dots in folder names do not count:
  // "models.v2/eng.lstm" starts at the dot after eng.
  const size_t dot =
      path.find('.', path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // Component names hold no dots, but prefixes may: try every suffix after a dot.
  for (size_t at = dot; at != std::string::npos; at = path.find('.', at + 1)) {
    if (VelldataTypeFromFileSuffix(path.substr(at + 1), type)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  const std::string command = argv[1];
  // Each command also checks its argument count, so a known command with the wrong number of
  // arguments falls through to the usage text at the end.
  if (command == "--list" && argc == 3) {
    VelldataManager manager;
    if (!manager.LoadFile(argv[2])) {
      fprintf(stderr, "Cannot read container %s\n", argv[2]);
      return 1;
    }
    manager.PrintComponents();
    printf("Version: %s\n", manager.GetVersionText().c_str());
    return 0;
  }
  if (command == "--extract" && argc == 4) {
    VelldataManager manager;
    if (!manager.LoadFile(argv[2])) {
      fprintf(stderr, "Cannot read container %s\n", argv[2]);
      return 1;
    }
    // The loop number serves both as component type and as index into the suffix table, so the
    // enum and the table must keep the same order. The same holds for --combine.
    for (int t = 0; t < VELLDATA_NUM_ENTRIES; ++t) {
      const VelldataType type = static_cast<VelldataType>(t);
      if (!manager.HasComponent(type)) continue;
      const std::string path = std::string(argv[3]) + "." + kVelldataFileSuffixes[t];
      // Stops at the first failure; component files written before it stay on disk.
      if (!WriteFile(path, manager.Component(type))) {
        fprintf(stderr, "Cannot write %s\n", path.c_str());
        return 1;
      }
      printf("Wrote %s\n", path.c_str());
    }
    return 0;
  }
  if (command == "--combine" && argc == 4) {
    VelldataManager manager;
    manager.Reset();
    int found = 0;
    for (int t = 0; t < VELLDATA_NUM_ENTRIES; ++t) {
      const std::string path = std::string(argv[2]) + "." + kVelldataFileSuffixes[t];
      std::vector<char> data;
      // A container need not hold every component, so a missing file is passed over. Only finding
      // none at all is an error, which catches a mistyped prefix before an empty container is
      // written.
      if (!ReadFile(path, &data)) continue;
      manager.OverwriteEntry(static_cast<VelldataType>(t), data);
      ++found;
    }
    if (found == 0) {
      fprintf(stderr, "No component files %s.NAME\n", argv[2]);
      return 1;
    }
    if (!manager.SaveContainer(argv[3])) {
      fprintf(stderr, "Cannot write %s\n", argv[3]);
      return 1;
    }
    manager.PrintComponents();
    return 0;
  }
  if (command == "--overwrite" && argc >= 4) {
    VelldataManager manager;
    if (!manager.LoadFile(argv[2])) {
      fprintf(stderr, "Cannot read container %s\n", argv[2]);
      return 1;
    }
    // Replacements are made in memory and saved to the same path only after the last one. A bad
    // name or unreadable file among the arguments therefore leaves the container on disk
    // unchanged. If two files name the same component, the later one is applied last.
    for (int i = 3; i < argc; ++i) {
      VelldataType type;
      std::vector<char> data;
      if (!TypeOfFile(argv[i], &type)) {
        fprintf(stderr, "%s does not end in a component name\n", argv[i]);
        return 1;
      }
      if (!ReadFile(argv[i], &data)) {
        fprintf(stderr, "Cannot read %s\n", argv[i]);
        return 1;
      }
      manager.OverwriteEntry(type, data);
    }
    if (!manager.SaveContainer(argv[2])) {
      fprintf(stderr, "Cannot write %s\n", argv[2]);
      return 1;
    }
    manager.PrintComponents();
    return 0;
  }
  fprintf(stderr, "%s", kUsage);
  return 1;
}
