// networkscratch.h: a pool of reusable buffers for forward and backward passes.
//
// Defines:
//   NetworkScratch           the pool (one per recogniser or per trainer thread)
//   NetworkScratch::IO       a borrowed NetworkIO, returned on scope exit
//   NetworkScratch::FloatVec a borrowed float vector of at least the requested size
//   NetworkScratch::IntVec   the same for ints
//   NetworkScratch::RawVec<T>  an int8, int16 or int32 vector of at least the requested size, not
//                            cleared (integer products overwrite it)
//
// Notes:
//   (1) Borrowed buffers keep their allocation when returned, so after the first line a
//       forward pass allocates nothing.
//   (2) Not thread-safe: each thread uses its own pool.
//   (3) A pool may carry the random generator of the run that owns it; layers that draw border
//       noise take it from there before their own attached generator, so threads sharing one
//       network each draw from their own generator.
#ifndef VELLACORE_LSTM_NETWORKSCRATCH_H_
#define VELLACORE_LSTM_NETWORKSCRATCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lstm/networkio.h"

namespace vellacore {

class NetworkScratch {
 public:
  NetworkScratch() = default;
  NetworkScratch(const NetworkScratch&) = delete;
  NetworkScratch& operator=(const NetworkScratch&) = delete;

  // The generator of the run using this pool (not owned; null: layers use their own).
  NetworkRandomizer* randomizer() const { return randomizer_; }
  void set_randomizer(NetworkRandomizer* randomizer) { randomizer_ = randomizer; }

  class IO {
   public:
    IO() = default;
    explicit IO(NetworkScratch* scratch) { Borrow(scratch); }
    ~IO() { Release(); }
    IO(const IO&) = delete;
    IO& operator=(const IO&) = delete;

    void Borrow(NetworkScratch* scratch) {
      Release();
      scratch_ = scratch;
      buffer_ = scratch->TakeBuffer();
    }
    NetworkIO* get() { return buffer_.get(); }
    NetworkIO* operator->() { return buffer_.get(); }
    NetworkIO& operator*() { return *buffer_; }

   private:
    void Release() {
      if (scratch_ != nullptr && buffer_ != nullptr) scratch_->ReturnBuffer(std::move(buffer_));
      scratch_ = nullptr;
    }
    NetworkScratch* scratch_ = nullptr;
    std::unique_ptr<NetworkIO> buffer_;
  };

  // A borrowed int vector of at least the requested size, filled with a value.
  class IntVec {
   public:
    IntVec(int size, int fill, NetworkScratch* scratch) : scratch_(scratch) {
      if (scratch->free_int_vectors_.empty()) {
        vector_ = std::make_unique<std::vector<int>>();
      } else {
        vector_ = std::move(scratch->free_int_vectors_.back());
        scratch->free_int_vectors_.pop_back();
      }
      if (static_cast<int>(vector_->size()) < size) vector_->resize(size);
      std::fill(vector_->begin(), vector_->begin() + size, fill);
    }
    ~IntVec() { scratch_->free_int_vectors_.push_back(std::move(vector_)); }
    IntVec(const IntVec&) = delete;
    IntVec& operator=(const IntVec&) = delete;
    int* get() { return vector_->data(); }

   private:
    NetworkScratch* scratch_;
    std::unique_ptr<std::vector<int>> vector_;
  };

  class FloatVec {
   public:
    FloatVec() = default;
    FloatVec(int size, NetworkScratch* scratch) { Init(size, scratch); }
    ~FloatVec() { Release(); }
    FloatVec(const FloatVec&) = delete;
    FloatVec& operator=(const FloatVec&) = delete;

    // Borrows a vector of at least size entries, zeroed.
    void Init(int size, NetworkScratch* scratch) {
      Release();
      scratch_ = scratch;
      vector_ = scratch->TakeVector();
      if (static_cast<int>(vector_->size()) < size) vector_->resize(size);
      std::fill(vector_->begin(), vector_->begin() + size, 0.0f);
    }
    float* get() { return vector_->data(); }
    float& operator[](int index) { return (*vector_)[index]; }

   private:
    void Release() {
      if (scratch_ != nullptr && vector_ != nullptr) scratch_->ReturnVector(std::move(vector_));
      scratch_ = nullptr;
    }
    NetworkScratch* scratch_ = nullptr;
    std::unique_ptr<std::vector<float>> vector_;
  };

  template <typename T>
  class RawVec {
   public:
    RawVec(size_t size, NetworkScratch* scratch) : scratch_(scratch) {
      auto& free_list = scratch->FreeList<T>();
      if (free_list.empty()) {
        vector_ = std::make_unique<std::vector<T>>();
      } else {
        vector_ = std::move(free_list.back());
        free_list.pop_back();
      }
      if (vector_->size() < size) vector_->resize(size);
    }
    ~RawVec() { scratch_->FreeList<T>().push_back(std::move(vector_)); }
    RawVec(const RawVec&) = delete;
    RawVec& operator=(const RawVec&) = delete;
    T* get() { return vector_->data(); }

   private:
    NetworkScratch* scratch_;
    std::unique_ptr<std::vector<T>> vector_;
  };

 private:
  template <typename T>
  std::vector<std::unique_ptr<std::vector<T>>>& FreeList();

  std::unique_ptr<NetworkIO> TakeBuffer() {
    if (free_buffers_.empty()) return std::make_unique<NetworkIO>();
    std::unique_ptr<NetworkIO> buffer = std::move(free_buffers_.back());
    free_buffers_.pop_back();
    return buffer;
  }
  void ReturnBuffer(std::unique_ptr<NetworkIO> buffer) {
    free_buffers_.push_back(std::move(buffer));
  }
  std::unique_ptr<std::vector<float>> TakeVector() {
    if (free_vectors_.empty()) return std::make_unique<std::vector<float>>();
    std::unique_ptr<std::vector<float>> vector = std::move(free_vectors_.back());
    free_vectors_.pop_back();
    return vector;
  }
  void ReturnVector(std::unique_ptr<std::vector<float>> vector) {
    free_vectors_.push_back(std::move(vector));
  }

  NetworkRandomizer* randomizer_ = nullptr;
  std::vector<std::unique_ptr<NetworkIO>> free_buffers_;
  std::vector<std::unique_ptr<std::vector<float>>> free_vectors_;
  std::vector<std::unique_ptr<std::vector<int>>> free_int_vectors_;
  std::vector<std::unique_ptr<std::vector<int8_t>>> free_int8_vectors_;
  std::vector<std::unique_ptr<std::vector<int16_t>>> free_int16_vectors_;
  std::vector<std::unique_ptr<std::vector<int32_t>>> free_int32_vectors_;
};

template <>
inline std::vector<std::unique_ptr<std::vector<int8_t>>>& NetworkScratch::FreeList<int8_t>() {
  return free_int8_vectors_;
}
template <>
inline std::vector<std::unique_ptr<std::vector<int16_t>>>& NetworkScratch::FreeList<int16_t>() {
  return free_int16_vectors_;
}
template <>
inline std::vector<std::unique_ptr<std::vector<int32_t>>>& NetworkScratch::FreeList<int32_t>() {
  return free_int32_vectors_;
}

}  // namespace vellacore

#endif  // VELLACORE_LSTM_NETWORKSCRATCH_H_
