// The updater is a GUI program: its errors go to the console of the program
// that started it, which shows characters in a code page of its own.
#include "core/paths.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace example {
namespace {

using testing::ScratchDirectory;

std::wstring widen(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

// A console of this test program's own, for the programs it starts; its
// standard handles are given back afterwards (the test's output goes on
// through the runtime, which holds the handles it started with).
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        created_ = AllocConsole() != FALSE;
        if (created_) {
            screen_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        }
    }
    ~OwnConsole() {
        if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
        FreeConsole();
        SetStdHandle(STD_INPUT_HANDLE, input_);
        SetStdHandle(STD_OUTPUT_HANDLE, output_);
        SetStdHandle(STD_ERROR_HANDLE, error_);
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    bool ready() const { return created_ && screen_ != INVALID_HANDLE_VALUE; }

    // The characters of the screen buffer from its top, rows run together,
    // without the blanks after the last.
    std::wstring shown() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(screen_, &info)) return std::wstring();
        std::wstring text(static_cast<std::size_t>(info.dwSize.X) * 8, L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen_, &text[0], static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
        text.resize(read);
        text.erase(text.find_last_not_of(L' ') + 1);
        return text;
    }

private:
    HANDLE input_ = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error_ = GetStdHandle(STD_ERROR_HANDLE);
    bool created_ = false;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

// Started as a program would start it, into the console: no handles of its
// own, so that the updater finds its parent's console.
int runInConsole(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory) {
    std::string commandLine = quoteArgument(program);
    for (const std::string& argument : arguments) commandLine += ' ' + quoteArgument(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, workingDirectory.c_str(),
                        &startup, &info)) {
        return -1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}

// The console reads bytes in its own code page, not in the updater's: a
// path beyond ASCII must appear there as it is, not as its UTF-8 bytes.
TEST(ExampleExecutable, ErrorsReachTheConsoleAsWritten) {
    ScratchDirectory scratch;
    const std::string blocked = scratch / "Über été";
    testing::writeFile(blocked, "a file where the work directory should go");
    const std::string target = "Target-" + fileNameOf(scratch.path()) + ".exe";
    OwnConsole console;
    ASSERT_TRUE(console.ready());
    EXPECT_EQ(runInConsole(testing::siblingProgram("example"), {scratch / "program", blocked, target, "1.0.0"},
                           scratch.path()),
              1);
    const std::wstring shown = console.shown();
    const std::wstring expected =
        widen("Failed to create update work directory: " + makeAbsolute(blocked, scratch.path()));
    EXPECT_NE(shown.find(expected), std::wstring::npos) << narrow(shown);
}

}  // namespace
}  // namespace example
