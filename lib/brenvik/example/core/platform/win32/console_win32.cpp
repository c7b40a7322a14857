// Error output to the console of the starting process. The updater is a GUI
// program with no console of its own, so it borrows its parent's.
#include "core/platform.h"

#include <windows.h>

#include <string>

namespace example {
namespace platform {

namespace {

// The text, which is in the process's code page (UTF-8 where the system
// honours the updater's manifest), as UTF-16.
std::wstring widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

}  // namespace

void writeToParentConsole(const std::string& text) {
    bool write = false;
    bool detach = false;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        write = true;
        detach = true;
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
        // Already attached to a console.
        write = true;
    }

    if (write) {
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error != INVALID_HANDLE_VALUE && error != nullptr) {
            const std::string line = text + "\r\n";
            DWORD written = 0;
            DWORD mode = 0;
            // Nothing is left to report a failed error message through.
            if (GetConsoleMode(error, &mode)) {
                // A console reads bytes in its own code page (the OEM one),
                // which is not the process's: it gets the characters.
                const std::wstring wide = widen(line);
                (void)WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            } else {
                // A file or a pipe gets the bytes as the process has them.
                (void)WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            }
        }
    }
    if (detach) {
        FreeConsole();
    }
}

}  // namespace platform
}  // namespace example
