#include "platform/windows/common_dialogs.h"

#include <vector>

#include "core/external_names.h"
#include "platform/windows/wide_text.h"

namespace rivulo {

std::wstring projectFilterList() {
  std::wstring list = wideFromUtf8(kProjectFilterName);
  list += L'\0';
  list += L"*.lwv";
  list += L'\0';
  list += L"All Files (*.*)";
  list += L'\0';
  list += L"*.*";
  list += L'\0';
  return list;  // the string's own terminator is the second NUL
}

DWORD projectDialogFlags(bool forSave) {
  return OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (forSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
}

namespace {

// The wide-character dialogs, so that folders and names in any script come
// back whole; the text crosses into the program as UTF-8.
class CommonFileDialogs final : public FileDialogs {
 public:
  explicit CommonFileDialogs(HWND owner) : owner_(owner) {}

  std::optional<std::string> choose(const FileDialogRequest& request) override {
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring proposed = wideFromUtf8(request.proposedName);
    if (request.forSave && proposed.size() < file.size()) proposed.copy(file.data(), proposed.size());
    const std::wstring folder = wideFromUtf8(request.initialFolder);
    const std::wstring filter = projectFilterList();

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = L"lwv";
    dialog.Flags = projectDialogFlags(request.forSave);
    const BOOL chosen = request.forSave ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    // A cancel and a failure read alike: nothing chosen, nothing changes.
    if (!chosen) return std::nullopt;
    return utf8FromWide(file.data());
  }

 private:
  HWND owner_;
};

}  // namespace

std::shared_ptr<FileDialogs> makeCommonFileDialogs(HWND owner) { return std::make_shared<CommonFileDialogs>(owner); }

}  // namespace rivulo
