/*
 * Puts a path into one of a few known access states for a test by replacing its access list.
 * set_access finds the SID of the running user, makes those for everyone and guests, turns the
 * chosen case into grant entries and writes the resulting list to the path. A step that fails
 * makes it return false.
 */
#include "access_fixture.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

namespace bridge_test {

namespace {

// The user SID of this process's token, in a buffer of its own.
std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it only reports the size to allocate.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // The SID lies inside the user buffer, so it is copied out before that buffer goes.
    std::vector<unsigned char> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

// The entry holds only a pointer to the SID, which must stay alive until SetEntriesInAclW has
// built the list.
EXPLICIT_ACCESS_W allow(PSID sid, DWORD rights) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

}  // namespace

bool set_access(const std::filesystem::path& path, Access access) {
    std::vector<unsigned char> user = current_user_sid();
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID everyone = nullptr;
    PSID guests = nullptr;
    if (user.empty() || !AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        return false;
    }
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_GUESTS, 0, 0, 0, 0, 0, 0,
                                  &guests)) {
        FreeSid(everyone);
        return false;
    }
    std::vector<EXPLICIT_ACCESS_W> entries;
    switch (access) {
    case Access::OthersMayRead:
        entries = {allow(user.data(), FILE_ALL_ACCESS), allow(everyone, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)};
        break;
    case Access::OthersMayEnter:
        entries = {allow(user.data(), FILE_ALL_ACCESS), allow(everyone, FILE_TRAVERSE | SYNCHRONIZE)};
        break;
    case Access::OwnerMayNotWrite:
        // Nothing is denied outright: a right that no entry grants is refused, and write is
        // missing here.
        entries = {allow(user.data(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)};
        break;
    case Access::AnotherUserListed:
        entries = {allow(user.data(), FILE_ALL_ACCESS), allow(guests, FILE_ALL_ACCESS)};
        break;
    }
    PACL list = nullptr;
    // With no old list to merge, the new one holds just these entries.
    bool set = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &list) == ERROR_SUCCESS;
    if (set) {
        std::wstring name = path.wstring();
        // The protected flag keeps out entries inherited from the parent folder, which could
        // otherwise widen the access again.
        set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, list, nullptr) == ERROR_SUCCESS;
    }
    LocalFree(list);
    FreeSid(guests);
    FreeSid(everyone);
    return set;
}

std::optional<std::uint32_t> posix_mode(const std::filesystem::path&) { return std::nullopt; }

}  // namespace bridge_test
