#pragma once
// A temporary stream for code that prints to a FILE*, and what it printed.
#include <cstdio>
#include <string>

namespace rivulo::test {

class TempStream {
 public:
  TempStream() : file_(std::tmpfile()) {}
  ~TempStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;

  std::FILE* get() const { return file_; }

  // Everything written so far; later writes go on at the end.
  std::string text() const {
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string all(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    std::rewind(file_);
    all.resize(std::fread(all.data(), 1, all.size(), file_));
    std::fseek(file_, 0, SEEK_END);
    return all;
  }

 private:
  std::FILE* file_;
};

}  // namespace rivulo::test
