#pragma once
// A throw-away folder that holds a copy of rivulo.exe, optionally the
// stand-in WinDivert.dll beside it, a script for the stand-in and a design;
// runs the program there and reads back what the stand-in recorded.
#include <filesystem>
#include <string>
#include <vector>

namespace rivulo::test {

// The folder of the running test program (build/windows).
std::filesystem::path testProgramFolder();

struct ProcessResult {
  bool finished = false;  // false: it ran past the time allowed and was ended
  unsigned long exitCode = 0;
  std::string output;  // standard output and standard error, interleaved
};

// Runs `program` with `arguments` in `folder` and collects its output; ends
// it after `timeoutMs`.
ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                         const std::filesystem::path& folder, unsigned long timeoutMs);

// One recorded call of the stand-in: its name, the milliseconds since the
// open, and the words after them.
struct RecordedCall {
  std::string name;
  double ms = 0;
  std::vector<std::string> words;
};

class StandInFolder {
 public:
  // `withLibrary`: whether the stand-in WinDivert.dll is put next to the program.
  explicit StandInFolder(bool withLibrary);
  ~StandInFolder();
  StandInFolder(const StandInFolder&) = delete;
  StandInFolder& operator=(const StandInFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void writeScript(const std::string& text) const;
  // Writes `text` as the design file `name`; returns its full path.
  std::wstring writeDesign(const std::string& name, const std::string& text) const;
  ProcessResult runRivulo(const std::vector<std::wstring>& arguments, unsigned long timeoutMs = 60000) const;
  std::vector<RecordedCall> record() const;

 private:
  std::filesystem::path path_;
};

}  // namespace rivulo::test
