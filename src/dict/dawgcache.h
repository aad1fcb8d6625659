// Process-wide cache of compiled word graphs, shared by every dictionary set and engine.
//
//   DawgCache         entries (key, graph or none, use count) behind one lock
//   SharedDawgCache   the process's cache, created on first use, destroyed at exit
//
// Notes:
//   (1) A key is the container's file name followed by the component name. A failed load is
//       remembered (entry without graph) and not retried under the same key.
//   (2) Released graphs stay cached until the cache is destroyed; graphs still in use then are
//       reported and kept (never deleted under a user).
#ifndef VELLACORE_DICT_DAWGCACHE_H_
#define VELLACORE_DICT_DAWGCACHE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dict/dawg.h"

namespace vellacore {

class DawgCache {
 public:
  // Makes a new graph, or returns nullptr when it cannot be loaded.
  using Loader = std::function<std::unique_ptr<Dawg>()>;

  DawgCache() = default;
  DawgCache(const DawgCache&) = delete;
  DawgCache& operator=(const DawgCache&) = delete;
  ~DawgCache();

  // The graph stored under key (raising its use count), loading it on first request.
  Dawg* Get(const std::string& key, const Loader& loader);
  // Lowers the graph's use count; false when the graph is not held by this cache.
  bool Release(const Dawg* dawg);
  // Use count of the entry holding the graph (-1 when not cached).
  int UseCount(const Dawg* dawg) const;

 private:
  struct Entry {
    std::string key;
    Dawg* dawg;
    int count;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

DawgCache* SharedDawgCache();

}  // namespace vellacore

#endif  // VELLACORE_DICT_DAWGCACHE_H_
