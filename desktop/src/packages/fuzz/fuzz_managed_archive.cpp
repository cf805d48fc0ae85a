// Arbitrary archive bytes through both passes of a managed extraction into a
// staging folder: nothing may crash, nothing may appear outside the staging
// folder, and an archive the header pass refuses leaves the folder empty.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>

#include "fuzz_require.h"
#include "packages/managed_archive.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-managed-archive-XXXXXX").string();
        fuzz::require(mkdtemp(pattern.data()) != nullptr, "a scratch folder");
        return fs::path(pattern);
    }();
    return folder;
}

bool only_staging_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "staging") return false;
        ++count;
    }
    return count == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = platform::zip::Archive::open_bytes(std::span(data, size));
    if (!archive) return 0;
    const fs::path staging = scratch() / "staging";
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::create_directory(staging);

    const bool headers_pass = packages::check_managed_archive(*archive).ok();
    (void)packages::extract_managed_archive(*archive, staging);
    fuzz::require(only_staging_in(scratch()), "nothing is written beside the staging folder");
    if (!headers_pass) fuzz::require(fs::is_empty(staging), "a refused archive writes nothing");
    fs::remove_all(staging, ignored);
    return 0;
}
