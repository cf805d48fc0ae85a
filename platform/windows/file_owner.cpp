// The owner SID of the open handle against the user SID of the process token.
#include "platform/file_owner.h"

#include <aclapi.h>

#include <vector>

#include "file_access.h"
#include "windows_error.h"

namespace platform {

namespace {

// Frees what GetSecurityInfo allocated.
struct LocalMemory {
    HLOCAL memory = nullptr;
    ~LocalMemory() {
        if (memory != nullptr) LocalFree(memory);
    }
};

// The TOKEN_USER record of the process token, its SID inside.
Result<std::vector<std::uint64_t>, FileError> token_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return fail(last_windows_file_error("OpenProcessToken"));
    }
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint64_t> record((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    const BOOL read = GetTokenInformation(token, TokenUser, record.data(), size, &size);
    const DWORD code = GetLastError();
    CloseHandle(token);
    if (!read) return fail(windows_file_error("GetTokenInformation", code));
    return record;
}

}  // namespace

Result<bool, FileError> owned_by_current_user(const File& file) {
    PSID owner = nullptr;
    LocalMemory descriptor;
    const DWORD code = GetSecurityInfo(FileAccess::handle(file), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor.memory);
    if (code != ERROR_SUCCESS) return fail(windows_file_error("GetSecurityInfo", code));
    auto user = token_user();
    if (!user) return user.failure();
    const auto* record = reinterpret_cast<const TOKEN_USER*>(user->data());
    return owner != nullptr && EqualSid(owner, record->User.Sid) != FALSE;
}

}  // namespace platform
