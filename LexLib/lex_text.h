#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

// The text of the current token (yytext): a character buffer reused from
// token to token. It always has room for kCopyWidth bytes past its text, so
// a short text from a source that is padded alike is set with one fixed-size
// copy.
class LexText {
 public:
  static constexpr size_t kCopyWidth = 16;

  LexText() : data_(new char[kInitialCapacity + kCopyWidth]), capacity_(kInitialCapacity) {}
  LexText(const LexText&) = delete;
  LexText& operator=(const LexText&) = delete;

  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  char back() const { return data_[size_ - 1]; }
  operator std::string_view() const { return {data(), size_}; }
  std::string str() const { return std::string(data(), size_); }

  void clear() { size_ = 0; }
  // Keeps the first [n] characters (n at most size()).
  void truncate(size_t n) { size_ = n; }
  void push_back(char c) {
    Reserve(size_ + 1);
    data_[size_++] = c;
  }
  void append(const char* s, size_t n) {
    Reserve(size_ + n);
    std::memcpy(data_.get() + size_, s, n);
    size_ += n;
  }
  // Sets the text to s[0 .. n); [s] must have kCopyWidth readable bytes
  // even when [n] is smaller.
  void assign_padded(const char* s, size_t n) {
    Reserve(n);
    if (n <= kCopyWidth)
      std::memcpy(data_.get(), s, kCopyWidth);
    else
      std::memcpy(data_.get(), s, n);
    size_ = n;
  }

 private:
  void Reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  void Grow(size_t n) {
    size_t capacity = capacity_;
    while (capacity < n) capacity *= 2;
    std::unique_ptr<char[]> grown(new char[capacity + kCopyWidth]);
    std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  static constexpr size_t kInitialCapacity = 64;

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_;
};

}  // namespace quarn
