#include "tests/platform/windows/stand_in_run.h"

#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace rivulo::test {

namespace fs = std::filesystem;

fs::path testProgramFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return fs::path(std::wstring(buffer.data(), length)).parent_path();
}

namespace {

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& word) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

ProcessResult runProgram(const fs::path& program, const std::vector<std::wstring>& arguments, const fs::path& folder,
                         unsigned long timeoutMs) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  // Only the write end stays inheritable, so the child receives just that end. If the pipe cannot
  // be made, the result comes back unfinished and with no output.
  if (!::CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0)) return result;
  ::SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = quoted(program.wstring());
  for (const std::wstring& argument : arguments) commandLine += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.h;
  startup.hStdError = writeEnd.h;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
    result.output = "CreateProcessW failed with error " + std::to_string(::GetLastError());
    return result;
  }
  // The parent's copy of the write end is closed and then cleared so that its Handle does not
  // close it a second time. Once the child exits, no write end remains, ReadFile fails and the
  // reader stops.
  Handle processHandle{process.hProcess}, threadHandle{process.hThread};
  ::CloseHandle(writeEnd.h);
  writeEnd.h = nullptr;

  // The pipe is drained on its own thread during the wait, so a child that writes more than the
  // pipe buffer holds does not block.
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.h, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  });
  // On timeout the child is ended with exit code 1, finished stays false and exitCode stays 0.
  if (::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    result.finished = true;
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
  } else {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, 5000);
  }
  reader.join();
  return result;
}

StandInFolder::StandInFolder(bool withLibrary) {
  std::random_device seed;
  path_ = fs::temp_directory_path() / ("rivulo-stand-in-" + std::to_string(seed()));
  fs::create_directories(path_);
  const fs::path built = testProgramFolder();
  // copy_file with default options throws if the source is missing or the target already exists.
  fs::copy_file(built / "rivulo.exe", path_ / "rivulo.exe");
  if (withLibrary) fs::copy_file(built / "tests" / "WinDivert.dll", path_ / "WinDivert.dll");
}

StandInFolder::~StandInFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

void StandInFolder::writeScript(const std::string& text) const {
  // Binary mode writes each "\n" exactly as given.
  std::ofstream(path_ / "stand-in-script.txt", std::ios::binary) << text;
}

std::wstring StandInFolder::writeDesign(const std::string& name, const std::string& text) const {
  std::ofstream(path_ / name, std::ios::binary) << text;
  return (path_ / name).wstring();
}

ProcessResult StandInFolder::runRivulo(const std::vector<std::wstring>& arguments, unsigned long timeoutMs) const {
  return runProgram(path_ / "rivulo.exe", arguments, path_, timeoutMs);
}

std::vector<RecordedCall> StandInFolder::record() const {
  std::vector<RecordedCall> calls;
  std::ifstream in(path_ / "stand-in-record.txt");
  std::string line;
  // Each line reads as a name, a millisecond count and then any number of words. A missing record
  // file gives an empty list.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    RecordedCall call;
    words >> call.name >> call.ms;
    std::string word;
    while (words >> word) call.words.push_back(word);
    calls.push_back(call);
  }
  return calls;
}

}  // namespace rivulo::test
