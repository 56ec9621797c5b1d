// Prints the fields of a Windows binary's version resource that Explorer's
// Details tab shows, one "name: value" a line, for the installer test.
// Exits 1 when the file has no version resource.
//
//   windows_version_info FILE

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Printed in this order. A name the file lacks leaves no line, and the exit status is still 0.
const wchar_t *const kFields[] = {L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion",
                                  L"CompanyName", L"LegalCopyright", L"OriginalFilename", L"Commit"};

void printUtf8(const std::wstring &text)
{
    // A length of -1 makes the count include the terminating null, so `utf8` ends with one and
    // fputs stops there.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    std::fputs(utf8.c_str(), stdout);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: windows_version_info FILE\n", stderr);
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    std::vector<char> data(size);
    // A size of 0 is tested first, so nothing is read into an empty buffer.
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, data.data())) {
        std::fputs("no version resource\n", stderr);
        return 1;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root block is binary, not text. The query returns a pointer into `data`, which must
    // therefore outlive `fixed` and each `value` below.
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed) {
        // Each 32-bit half packs two 16-bit numbers, high word first: 0x00010002 in the MS half
        // prints as 1.2.
        std::printf("File version (numbers): %u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
                    unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                    unsigned(LOWORD(fixed->dwFileVersionLS)));
    }
    for (const wchar_t *field : kFields) {
        // Only this one language and code page block is searched; strings kept under another are
        // not found.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
        wchar_t *value = nullptr;
        if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
            continue;
        printUtf8(std::wstring(field) + L": " + value + L"\n");
    }
    return 0;
}
