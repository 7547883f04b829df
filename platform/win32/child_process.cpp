// Running a child on Windows: CreateProcessW with an anonymous pipe as its standard input.
//
// - The arguments become one command line quoted as the C runtime's parser reads it back
//   (CommandLineToArgvW's rules), so each argument arrives whole, blanks and quotes included.
// - The child inherits exactly three handles, named in PROC_THREAD_ATTRIBUTE_HANDLE_LIST: the
//   pipe's read end and inheritable copies of the program's standard output and error. Nothing
//   else of the program (a port, a socket, the database) stays open in it.
// - It starts suspended, joins a job object, and only then runs: at the limit (or at the stop)
//   terminating the job ends the child and whatever it started. A child that ends on its own
//   leaves what it started running, as on POSIX.
// - A thread of its own writes the input, because an anonymous pipe has no overlapped writes;
//   once the child has ended, a write that still blocks (something it started kept the pipe
//   open) is cancelled with CancelSynchronousIo.
#include "platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <vector>

#include "platform/code_page.h"
#include "platform/serial_port.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr DWORD POLL_MS = 10;

std::wstring Wide(const std::string& utf8) {
    const std::u16string units = Utf8ToUtf16(utf8.data(), utf8.size());
    return std::wstring(units.begin(), units.end());
}

// One argument as the C runtime's command line parser reads it back.
void AppendQuoted(const std::wstring& argument, std::wstring& line) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes in front of a quote are doubled and the quote escaped; elsewhere they
        // stand for themselves.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');  // in front of the closing quote
    line += L'"';
}

ChildOutcome NotStarted(DWORD code) {
    ChildOutcome outcome;
    outcome.end = CHILD_NOT_STARTED;
    if (!SystemErrorText(static_cast<int32_t>(code), outcome.error)) {
        outcome.error = "error " + std::to_string(code);
    }
    while (!outcome.error.empty() &&
           (outcome.error.back() == '\r' || outcome.error.back() == '\n')) {
        outcome.error.pop_back();
    }
    return outcome;
}

// An inheritable copy of one of the program's standard handles; null when it has none.
HANDLE InheritableCopy(DWORD which) {
    const HANDLE original = GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

struct InputWriter {
    HANDLE pipe;
    const std::string* input;
};

DWORD WINAPI WriteInput(LPVOID parameter) {
    const InputWriter* writer = static_cast<const InputWriter*>(parameter);
    std::size_t written = 0;
    while (written < writer->input->size()) {
        const DWORD count =
            static_cast<DWORD>(std::min<std::size_t>(writer->input->size() - written, 65536));
        DWORD done = 0;
        if (!WriteFile(writer->pipe, writer->input->data() + written, count, &done, nullptr)) {
            break;  // the child closed its end (or it was cancelled)
        }
        written += done;
    }
    CloseHandle(writer->pipe);  // the end of its input
    return 0;
}

void CloseAll(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& arguments, const std::string& input,
                      uint32_t limitMs, const std::atomic<bool>* cancel) {
    if (arguments.empty() || arguments.front().empty()) return NotStarted(ERROR_FILE_NOT_FOUND);
    std::wstring commandLine;
    for (const std::string& argument : arguments) AppendQuoted(Wide(argument), commandLine);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return NotStarted(GetLastError());
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE output = InheritableCopy(STD_OUTPUT_HANDLE);
    const HANDLE errors = InheritableCopy(STD_ERROR_HANDLE);
    HANDLE inherited[3];
    DWORD inheritedCount = 0;
    for (HANDLE handle : {readEnd, output, errors}) {
        if (handle != nullptr) inherited[inheritedCount++] = handle;
    }

    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = readEnd;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    const bool listMade =
        InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  inheritedCount * sizeof(HANDLE), nullptr, nullptr);
    if (!listMade) {
        const DWORD code = GetLastError();
        CloseAll({readEnd, writeEnd, output, errors});
        return NotStarted(code);
    }
    startup.lpAttributeList = list;

    const HANDLE job = CreateJobObjectW(nullptr, nullptr);

    PROCESS_INFORMATION process{};
    const BOOL created =
        CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                       nullptr, nullptr, &startup.StartupInfo, &process);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(list);
    CloseAll({readEnd, output, errors});
    if (!created) {
        CloseAll({writeEnd, job});
        return NotStarted(createError);
    }
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    InputWriter writer{writeEnd, &input};
    const HANDLE writerThread = CreateThread(nullptr, 0, WriteInput, &writer, 0, nullptr);
    if (writerThread == nullptr) CloseHandle(writeEnd);  // no input then, but its end

    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            outcome.end = CHILD_EXITED;
            outcome.exitCode = static_cast<int32_t>(code);
            break;
        }
        const bool cancelled = cancel != nullptr && cancel->load();
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            if (job != nullptr) TerminateJobObject(job, 1);
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            outcome.end = cancelled ? CHILD_CANCELLED : CHILD_TIMED_OUT;
            break;
        }
    }
    if (writerThread != nullptr) {
        // Cancelled again until it ends: it may not have been inside the write the first time.
        while (WaitForSingleObject(writerThread, POLL_MS) == WAIT_TIMEOUT) {
            CancelSynchronousIo(writerThread);
        }
        CloseHandle(writerThread);
    }
    CloseAll({process.hProcess, job});
    return outcome;
}

}  // namespace platform
