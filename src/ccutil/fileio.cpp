// fileio.cpp: whole-file access, existence tests, the executable's folder and
// the recursive listing. See fileio.h.
#include "ccutil/fileio.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace vellacore {

namespace {

constexpr long kMaxWholeFileSize = 2147483646L;
// Deep enough for any real data tree; stops pathological nesting.
constexpr int kMaxListingDepth = 64;

using FolderId = std::pair<dev_t, ino_t>;

// Appends paths relative to root, unsorted. prefix is the folder's own relative path, empty for
// root itself. The caller must already have put root's identity in visited, since only subfolders
// are added here.
void ListFolder(const std::string& root, const std::string& prefix, int depth,
                std::set<FolderId>* visited, std::vector<std::string>* files) {
  std::string folder = prefix.empty() ? root : root + "/" + prefix;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;  // unreadable: skipped
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    // Also drops "." and "..", which would lead back to this folder and its parent.
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  // Names are gathered first so the handle closes before recursing; nesting then holds no more
  // than one folder open.
  closedir(dir);
  for (const std::string& name : names) {
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat info;
    if (stat((root + "/" + relative).c_str(), &info) != 0) continue;  // dangling link
    if (S_ISDIR(info.st_mode)) {
      // Root is depth 0, so folders at depth 63 are still listed and those at depth 64 are skipped
      // with their contents.
      if (depth + 1 >= kMaxListingDepth) continue;
      // Inode numbers are unique only within a device, hence the pair. A folder reachable by two
      // names is listed under whichever is met first.
      if (!visited->insert(FolderId(info.st_dev, info.st_ino)).second) continue;  // loop
      ListFolder(root, relative, depth + 1, visited, files);
    } else if (S_ISREG(info.st_mode)) {
      files->push_back(relative);
    }
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<char>* data) {
  data->clear();
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return false;
  bool ok = false;
  struct stat info;
  // Opening a folder for reading can succeed, so the type is checked on the open handle.
  if (fstat(fileno(fp), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(fp, 0, SEEK_END) == 0) {
    long size = std::ftell(fp);
    // The lower bound also rejects the -1 that ftell returns on failure.
    if (size >= 1 && size <= kMaxWholeFileSize && std::fseek(fp, 0, SEEK_SET) == 0) {
      data->resize(static_cast<size_t>(size));
      ok = std::fread(data->data(), 1, data->size(), fp) == data->size();
    }
  }
  std::fclose(fp);
  if (!ok) data->clear();
  return ok;
}

bool WriteWholeFile(const std::vector<char>& data, const std::string& path) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) return false;
  // Empty data skips fwrite and succeeds, leaving an empty file.
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), fp) == data.size();
  // A failed close (full disk on flush) is a failed write.
  if (std::fclose(fp) != 0) ok = false;
  return ok;
}

bool WriteWholeFile(const std::string& data, const std::string& path) {
  return WriteWholeFile(std::vector<char>(data.begin(), data.end()), path);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ExecutableDirectory() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::string();
  // readlink adds no terminating null, so the returned length bounds the string.
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // "/usr/bin/prog" gives "/usr/bin"; "/prog" has its slash at 0 and gives "/".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LibraryDirectory() {
  Dl_info info;
  // This function's own address makes dladdr report the binary containing it.
  if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::string();
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool ListFilesRecursive(const std::string& root, std::vector<std::string>* files) {
  struct stat info;
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // ListFolder silently skips unreadable folders, so without this probe an unreadable root would
  // pass as an empty one.
  DIR* probe = opendir(root.c_str());
  if (probe == nullptr) return false;
  closedir(probe);
  std::set<FolderId> visited;
  // Keeps a link pointing back to root from listing the tree again.
  visited.insert(FolderId(info.st_dev, info.st_ino));
  std::vector<std::string> found;
  ListFolder(root, "", 0, &visited, &found);
  // readdir order is unspecified. Only the new paths are sorted; entries already in *files keep
  // their places.
  std::sort(found.begin(), found.end());
  files->insert(files->end(), found.begin(), found.end());
  return true;
}

}  // namespace vellacore
