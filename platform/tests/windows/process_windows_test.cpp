// Child processes on Windows: what only Windows shows (quoting, handle
// lists, job objects), with the helper program of these tests as the child.
#include "platform/process.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "piped_run.h"
#include "process_helper.h"
#include "utf16.h"
#include "windows_error.h"
#include "windows_fixture.h"

namespace {

using platform::ChildCommand;
using platform::ChildProcess;
using platform_test::Finished;
using platform_test::helper_command;
using platform_test::run;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Whether a process has ended, asked through a handle opened before anything
// could end it (so its id cannot have passed to another process).
bool ends_within(HANDLE process, DWORD milliseconds) { return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0; }

TEST(WindowsProcess, NegativeExitCodesArriveSigned) {
    EXPECT_EQ(run(helper_command({"print", "", "", "-2"})).code, -2);
}

TEST(WindowsProcess, StandardInputIsTheNullDevice) {
    EXPECT_EQ(run(helper_command({"input"})).output, "end\n");
}

TEST(WindowsProcess, EnvironmentIsInheritedWithTheCommandsVariablesInPlace) {
    SetEnvironmentVariableW(L"PROCESS_TEST_KEPT", L"kept");
    SetEnvironmentVariableW(L"PROCESS_TEST_REPLACED", L"old");
    SetEnvironmentVariableW(L"PROCESS_TEST_LEFT_OUT", L"inherited");
    ChildCommand command = helper_command({"environment", "PROCESS_TEST_KEPT", "PROCESS_TEST_REPLACED",
                                           "process_test_replaced", "PROCESS_TEST_ADDED", "PROCESS_TEST_LEFT_OUT"});
    // Windows names compare without case: this one replaces the upper-case one.
    command.environment = {{"Process_Test_Replaced", "new"}, {"PROCESS_TEST_ADDED", "สวัสดี"}};
    command.left_out = {"Process_Test_Left_Out"};
    EXPECT_EQ(run(command).output, "kept\nnew\nnew\nสวัสดี\n(unset)\n");
    SetEnvironmentVariableW(L"PROCESS_TEST_KEPT", nullptr);
    SetEnvironmentVariableW(L"PROCESS_TEST_REPLACED", nullptr);
    SetEnvironmentVariableW(L"PROCESS_TEST_LEFT_OUT", nullptr);
}

TEST(WindowsProcess, ArgumentsArriveExactlyAsGiven) {
    const std::vector<std::string> arguments = {
        "plain",
        "",
        "two words",
        "tab\there",
        R"(say "hi")",
        R"(")",
        R"(C:\Program Files\Savoli\)",
        R"(C:\no space\)",
        R"(back\\slashes\\)",
        R"(a\"b)",
        R"(a\\"b)",
        R"(\\server\share\)",
        "โฟลเดอร์ ทดสอบ\\",
        "--",
    };
    std::vector<std::string> words = {"arguments"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const Finished finished = run(helper_command(words));
    std::vector<std::string> received;
    for (const std::string& line : lines_of(finished.output)) received.push_back(from_hex(line));
    EXPECT_EQ(received, arguments);
}

// Names may hold unpaired surrogates, which reach the child unchanged too.
TEST(WindowsProcess, PathArgumentReachesTheChildAsTheSamePath) {
    const std::filesystem::path paths[] = {
        LR"(C:\Users\ผู้ใช้\My "Projects"\งาน ๑.rkproj)",
        std::wstring(L"C:\\Projects\\lone ") + wchar_t(0xD800) + L" surrogate.rkproj",
    };
    for (const std::filesystem::path& path : paths) {
        const Finished finished = run(helper_command({"arguments", platform::path_argument(path)}));
        const std::vector<std::string> lines = lines_of(finished.output);
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(platform::utf16::from_wtf8(from_hex(lines[0])), path.native());
    }
}

// Handles this process made inheritable, as a library might (plain socket()
// makes one), never reach the child: it inherits its standard handles alone.
TEST(WindowsProcess, ChildInheritsOnlyItsStandardHandles) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE stray_event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    ASSERT_NE(stray_event, nullptr);
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET stray_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(stray_socket, INVALID_SOCKET);

    struct Case {
        platform::ErrorOutput error_output;
        platform::InputSource input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {platform::ErrorOutput::Pipe, platform::InputSource::NullDevice, {"input char", "output pipe", "error pipe"}},
        {platform::ErrorOutput::NullDevice, platform::InputSource::NullDevice,
         {"input char", "output pipe", "error char"}},
        {platform::ErrorOutput::Pipe, platform::InputSource::Pipe, {"input pipe", "output pipe", "error pipe"}},
    };
    for (const Case& c : cases) {
        ChildCommand command = helper_command({"handles"});
        command.error_output = c.error_output;
        command.input = c.input;
        std::vector<std::string> seen = lines_of(run(command).output);
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
    closesocket(stray_socket);
    CloseHandle(stray_event);
}

// Under Wine a program of the host system starts by its Z: path, with
// sockets for streams (Wine hands it no pipe); Wine gives no handle to wait
// on it by, so only the end of its output shows that it has ended.
TEST(WindowsProcess, AProgramOfWinesHostSystemGetsItsStreams) {
    if (!platform_test::running_under_wine()) GTEST_SKIP() << "only Wine starts programs of another system";
    // Wine's sockets are non-blocking on the host side; the program waits itself.
    ChildCommand command{LR"(Z:\usr\bin\python3)",
                         {"-c", "import os, sys; os.set_blocking(0, True); os.set_blocking(1, True); "
                                "sys.stdout.buffer.write(sys.stdin.buffer.read()[::-1])"},
                         {}};
    command.input = platform::InputSource::Pipe;
    auto child = ChildProcess::start_piped(command);
    ASSERT_TRUE(succeeded(child));
    auto input = child->take_input();
    ASSERT_TRUE(input.has_value());
    const std::string text = "\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99 abc";
    ASSERT_TRUE(succeeded(input->write_all(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()))));
    input->close();
    auto output = child->take_output();
    EXPECT_EQ(platform_test::read_to_end(*output), std::string(text.rbegin(), text.rend()));
    auto code = child->exit_code();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().message, "Child process has no handle to wait on");
}

TEST(WindowsProcess, StartFailureIsTheSystemsTextWithTheCallBesideIt) {
    auto child = ChildProcess::start_piped(ChildCommand{LR"(C:\nonexistent\program.exe)", {}, {}});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().call, "CreateProcessW") << child.error().message;
    EXPECT_FALSE(child.error().message.starts_with("CreateProcessW")) << child.error().message;
    EXPECT_TRUE(child.error().message.ends_with("(os error 3)") || child.error().message.ends_with("(os error 2)"))
        << child.error().message;
}

// A file Windows cannot run: its text names the program where the system's
// message has an insert, so the user reads a whole sentence.
TEST(WindowsProcess, AProgramWindowsCannotRunIsNamedInTheSystemsText) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    const std::filesystem::path program =
        std::filesystem::path(folder) / (L"savoli-not-a-program-" + std::to_wstring(GetCurrentProcessId()) + L".exe");
    std::ofstream(program, std::ios::binary) << "not a program";
    auto child = ChildProcess::start_piped(ChildCommand{program, {}, {}});
    std::filesystem::remove(program);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message.find('%'), std::string::npos) << child.error().message;
    EXPECT_NE(child.error().message.find(platform::utf16::to_wtf8(program.native())), std::string::npos)
        << child.error().message;
    EXPECT_TRUE(child.error().message.ends_with(" (os error 193)")) << child.error().message;
}

TEST(WindowsErrorText, InsertsAreFilledOrDropped) {
    struct Case {
        const wchar_t* message;
        const wchar_t* insert;
        const wchar_t* filled;
    };
    const Case cases[] = {
        {L"Bad EXE format for %1.", LR"(C:\apps\kelto.exe)", LR"(Bad EXE format for C:\apps\kelto.exe.)"},
        {L"%1 is not a valid Win32 application.", L"C:\\a.exe", L"C:\\a.exe is not a valid Win32 application."},
        {L"The file %1!s! and %2 differ.", L"x", L"The file x and x differ."},
        {L"Bad EXE format for %1.", L"", L"Bad EXE format for."},
        {L"Done at 100% of %1", L"", L"Done at 100% of "},
        {L"No inserts here.", L"x", L"No inserts here."},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::fill_inserts(c.message, c.insert), c.filled) << c.message;
}

TEST(WindowsProcess, EndingTheGroupEndsWhatTheChildStarted) {
    auto child = ChildProcess::start_piped(helper_command({"grandchild"}));
    ASSERT_TRUE(child) << child.error().message;
    auto output = child->take_output();
    std::string line;
    unsigned char c = 0;
    while (output->read({&c, 1}).value() == 1 && c != '\n') line.push_back(static_cast<char>(c));
    HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(line)));
    ASSERT_NE(grandchild, nullptr);
    EXPECT_FALSE(ends_within(grandchild, 0));

    child->end_group();
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 1);
    EXPECT_TRUE(ends_within(grandchild, 30'000));
    CloseHandle(grandchild);
}

TEST(WindowsProcess, DroppingARunningChildEndsItsWholeJob) {
    HANDLE child_process = nullptr;
    HANDLE grandchild = nullptr;
    {
        auto child = ChildProcess::start_piped(helper_command({"grandchild"}));
        ASSERT_TRUE(child) << child.error().message;
        child_process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->id()));
        ASSERT_NE(child_process, nullptr);
        auto output = child->take_output();
        std::string line;
        unsigned char c = 0;
        while (output->read({&c, 1}).value() == 1 && c != '\n') line.push_back(static_cast<char>(c));
        grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(line)));
        ASSERT_NE(grandchild, nullptr);
    }
    EXPECT_TRUE(ends_within(child_process, 0)) << "ended before the object went";
    EXPECT_TRUE(ends_within(grandchild, 30'000));
    CloseHandle(child_process);
    CloseHandle(grandchild);
}

// What a detached child wrote to `report` (whole, as it renames it into
// place), once it is there.
std::string report_of_detached_child(const std::filesystem::path& report) {
    std::string text;
    for (int attempt = 0; attempt < 3000 && text.empty(); ++attempt) {
        std::ifstream in(report, std::ios::binary);
        if (in) text.assign(std::istreambuf_iterator<char>(in), {});
        if (text.empty()) Sleep(10);
    }
    return text;
}

// A launched app gets the null device for its standard handles and nothing
// else of this process.
TEST(WindowsProcess, DetachedStartInheritsOnlyTheNullDevice) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE stray = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    ASSERT_NE(stray, nullptr);
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    const std::filesystem::path report =
        std::filesystem::path(folder) / (L"savoli-detached-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    std::filesystem::remove(report);

    ASSERT_TRUE(platform::start_detached(helper_command({"report", platform::path_argument(report)})));
    std::vector<std::string> seen = lines_of(report_of_detached_child(report));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"input char", "output+error char"}));
    std::filesystem::remove(report);
    CloseHandle(stray);
}

// A launched app takes no creation flags of the hub's, so that it opens as it
// would from the shell: it is no console process group of its own.
TEST(WindowsProcess, ALaunchedAppStaysInTheHubsProcessGroup) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    const std::filesystem::path report =
        std::filesystem::path(folder) / (L"savoli-group-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    std::filesystem::remove(report);

    ASSERT_TRUE(platform::start_detached(helper_command({"group", platform::path_argument(report)})));
    EXPECT_EQ(report_of_detached_child(report), "parent's group");
    std::filesystem::remove(report);
}

}  // namespace
