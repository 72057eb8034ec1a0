// Writes how this process was started to the file named by the inherited variable
// CUTLOOM_PROBE_OUT, as UTF-16 fields each ended by a NUL: the command line, the working
// directory, the process id, the text of "beside.txt" opened by its relative name (or
// "missing"), then CommandLineToArgvW's split of the command line.
#include <windows.h>

#include <shellapi.h>

#include <fstream>
#include <string>

int wmain(int, wchar_t**) {
  wchar_t out_path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"CUTLOOM_PROBE_OUT", out_path, MAX_PATH) == 0) return 2;
  std::wstring fields;
  auto add = [&](const std::wstring& field) {
    fields += field;
    fields += L'\0';
  };
  const wchar_t* line = GetCommandLineW();
  add(line);
  wchar_t folder[32768] = {};
  GetCurrentDirectoryW(32768, folder);
  add(folder);
  add(std::to_wstring(GetCurrentProcessId()));
  std::ifstream beside("beside.txt");
  std::string content;
  if (beside) std::getline(beside, content);
  add(beside ? std::wstring(content.begin(), content.end()) : L"missing");
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line, &count);
  for (int i = 0; split != nullptr && i < count; ++i) add(split[i]);
  LocalFree(split);
  HANDLE file = CreateFileW(out_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, fields.data(), static_cast<DWORD>(fields.size() * sizeof(wchar_t)), &written,
            nullptr);
  CloseHandle(file);
  return 0;
}
