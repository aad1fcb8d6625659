// Shared word-graph cache: lookup-and-load and release under one lock.
#include "dict/dawgcache.h"

#include "ccutil/tprintf.h"

namespace vellacore {

// Hands out shared graphs by key and counts their users, so one key is loaded once. Get adds an
// entry with count 1, or 0 for a failed load; Release and UseCount find it again by graph pointer.
// A count of 0 frees nothing: deletion waits for this destructor, which takes no lock, so other
// threads must be done by then.
DawgCache::~DawgCache() {
  for (Entry& entry : entries_) {
    if (entry.count < 1) {
      delete entry.dawg;
    } else {
      tprintf(
          "ObjectCache(%p)::~ObjectCache(): WARNING! LEAK! object %p still has count %d (id %s)\n",
          static_cast<void*>(this), static_cast<void*>(entry.dawg), entry.count, entry.key.c_str());
    }
  }
}

Dawg* DawgCache::Get(const std::string& key, const Loader& loader) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.key == key) {
      if (entry.dawg != nullptr) ++entry.count;
      return entry.dawg;
    }
  }
  // Runs with mutex_ held, so a loader must not call back into this cache.
  std::unique_ptr<Dawg> loaded = loader ? loader() : nullptr;
  Dawg* dawg = loaded.release();
  entries_.push_back(Entry{key, dawg, dawg != nullptr ? 1 : 0});
  return dawg;
}

bool DawgCache::Release(const Dawg* dawg) {
  // Failed loads are stored with a null graph, which a null argument would match.
  if (dawg == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.dawg == dawg) {
      --entry.count;
      return true;
    }
  }
  return false;
}

int DawgCache::UseCount(const Dawg* dawg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.dawg == dawg) return entry.count;
  }
  return -1;
}

DawgCache* SharedDawgCache() {
  // Function-local static: built on first use, destroyed (with its leak report) at exit.
  static DawgCache cache;
  return &cache;
}

}  // namespace vellacore
