// What the Windows tests make with the system's own calls: raw handles the
// way another program would hold them, and links to folders.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "child.h"
#include "platform/files.h"

namespace platform_test {

// A handle of the test's own, closed when dropped.
class RawHandle {
public:
    explicit RawHandle(HANDLE handle) : handle_(handle) {}
    RawHandle(const RawHandle&) = delete;
    RawHandle& operator=(const RawHandle&) = delete;
    ~RawHandle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The file opened as an editor might hold it: `share` is what it lets others do.
inline RawHandle open_as_another_program(const std::filesystem::path& path, DWORD access, DWORD share) {
    return RawHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Wine's own export, present only there.
inline bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

// Makes a junction at `link` (which must not exist) to the folder `target`.
inline bool make_junction(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).native();
    // The mount-point form of REPARSE_DATA_BUFFER, which winnt.h leaves to the driver kit.
    struct {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset;
        WORD substitute_length;
        WORD print_offset;
        WORD print_length;
        wchar_t names[MAX_PATH * 2];
    } reparse{};
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    reparse.tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(reparse.names, substitute.c_str(), substitute_bytes);
    reparse.substitute_length = substitute_bytes;
    reparse.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
    // Four offsets and lengths, the substitute name and the empty print name, each ended.
    reparse.data_length = static_cast<WORD>(4 * sizeof(WORD) + substitute_bytes + 2 * sizeof(wchar_t));
    bool made = false;
    {
        const RawHandle folder(CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD returned = 0;
        made = folder.valid() && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &reparse,
                                                 8 + reparse.data_length, nullptr, 0, &returned, nullptr);
    }
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}

// Wine's path of `path` on the build machine; empty when not under Wine.
inline std::string unix_path(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return {};
    char* name = unix_name(std::filesystem::absolute(path).c_str());
    std::string text = name == nullptr ? std::string() : std::string(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// A link to a folder, removed again with this object: a junction where the
// system makes one. Wine 8 makes neither junctions (FSCTL_SET_REPARSE_POINT
// is not supported) nor symbolic links (CreateSymbolicLinkW succeeds and
// makes nothing), and reports a Unix symbolic link to a folder as a reparse
// point; one is made with the build machine's own ln, which Wine starts by
// its Z: path. Wine cannot remove such a link as itself either, so rm does.
class FolderLink {
public:
    FolderLink(const std::filesystem::path& target, const std::filesystem::path& link) : link_(link) {
        if (make_junction(target, link)) {
            kind_ = Kind::Junction;
            return;
        }
        // The link's own folder exists; the link does not yet, so its name
        // is that folder's and the link's file name.
        const std::string folder = unix_path(link.parent_path());
        const std::string target_name = unix_path(target);
        if (folder.empty() || target_name.empty()) return;
        unix_link_ = folder + "/" + platform::path_to_utf8(link.filename());
        // Wine gives no handle to wait on for a Unix program: the link is
        // awaited instead, for as long as a slow machine could need.
        (void)run_program("Z:\\bin\\ln", {"-s", target_name, unix_link_});
        for (int look = 0; look < 1000 && kind_ == Kind::None; ++look) {
            const DWORD attributes = GetFileAttributesW(link.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                kind_ = Kind::UnixLink;
            }
            if (kind_ == Kind::None) Sleep(10);
        }
    }
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    ~FolderLink() {
        if (kind_ == Kind::Junction) RemoveDirectoryW(link_.c_str());
        if (kind_ != Kind::UnixLink) return;
        (void)run_program("Z:\\bin\\rm", {"-f", unix_link_});
        for (int look = 0; look < 1000 && GetFileAttributesW(link_.c_str()) != INVALID_FILE_ATTRIBUTES; ++look) Sleep(10);
    }

    bool made() const { return kind_ != Kind::None; }
    // Whether the hub can remove it as itself (Wine cannot).
    bool removable() const { return kind_ == Kind::Junction; }

private:
    enum class Kind { None, Junction, UnixLink };
    std::filesystem::path link_;
    std::string unix_link_;
    Kind kind_ = Kind::None;
};

}  // namespace platform_test
