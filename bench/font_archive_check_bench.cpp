// The font pack's archive check (the archive read and its digest, then every
// entry expanded and hashed: 328 entries, 47 MB) against the same work by
// the standard tools in the same run: `sha256sum` of the archive, then
// `unzip -p` of every entry through `sha256sum`. Before the rounds, both
// sides are shown to compute what they claim: the archive's digest is the
// published one, and the tools' digest of the expanded entries is the one of
// the archive's entries in their order. Rounds alternate which side goes
// first; medians and their spread count.
//   bench_font_archive_check ARCHIVE [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_digest.h"
#include "font_pack/font_archive.h"
#include "font_pack/font_manifest.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/zip.h"
#include "round_stats.h"

namespace {

constexpr int default_rounds = 7;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The two commands of the standard tools' side.
struct ToolCommands {
    std::string archive_digest;
    std::string entries_digest;
};

// SHA-256 of every entry's expanded bytes one after another, in archive
// order: what `unzip -p` pipes into `sha256sum`.
std::optional<std::string> entries_digest(const std::filesystem::path& path) {
    auto bytes = platform::read_all_capped(path, font_pack::pack_archive_bytes);
    if (!bytes) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    auto archive = platform::zip::Archive::open_bytes(std::span(data, bytes->size()));
    if (!archive) return std::nullopt;
    platform::Sha256 digest;
    std::vector<unsigned char> piece(1 << 16);
    for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
        auto stream = archive->open_entry(index);
        if (!stream) return std::nullopt;
        for (;;) {
            auto got = stream->read(piece);
            if (!got) return std::nullopt;
            if (*got == 0) break;
            digest.update(std::span(piece).first(*got));
        }
    }
    return digest.finish_hex();
}

bool tools_agree(const ToolCommands& tools, const std::filesystem::path& archive) {
    const auto archive_digest = bench::digest_printed_by(tools.archive_digest);
    const auto expanded = bench::digest_printed_by(tools.entries_digest);
    const auto expected = entries_digest(archive);
    return archive_digest == std::string(font_pack::built_in_archive_digest()) && expanded && expected &&
           *expanded == *expected;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_font_archive_check ARCHIVE [rounds]\n", stderr);
        return 64;
    }
    const std::filesystem::path archive = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : default_rounds;
    auto manifest = font_pack::load_font_manifest();
    if (!manifest) {
        std::fprintf(stderr, "manifest: %s\n", manifest.error().message.c_str());
        return 1;
    }
    const ToolCommands tools{"sha256sum " + quoted(archive), "unzip -p " + quoted(archive) + " | sha256sum"};
    // Also the warm-up of both sides: the archive is in the page cache for each.
    if (auto checked = font_pack::verify_font_archive(archive, manifest->files); !checked) {
        std::fprintf(stderr, "archive: %s\n", checked.error().message.c_str());
        return 1;
    }
    if (!tools_agree(tools, archive)) {
        std::fputs("the standard tools failed or computed other digests\n", stderr);
        return 1;
    }

    const auto times = bench::alternate_rounds(rounds, {
        bench::timed([&] { return font_pack::verify_font_archive(archive, manifest->files).ok(); }),
        bench::timed([&] {
            return bench::digest_printed_by(tools.archive_digest) && bench::digest_printed_by(tools.entries_digest);
        }),
    });
    const auto check = bench::spread_of(times[0]);
    const auto standard = bench::spread_of(times[1]);
    std::printf("archive of %llu bytes, %zu entries, medians of %d rounds (spread in brackets)\n",
                static_cast<unsigned long long>(font_pack::pack_archive_bytes), font_pack::pack_entry_count + 1,
                rounds);
    std::printf("archive check:                       %s ms\n", bench::shown(check, 1).c_str());
    std::printf("sha256sum + unzip -p | sha256sum:    %s ms\n", bench::shown(standard, 1).c_str());
    std::printf("ratio (tools time / check time):     %s (goal >= 1.5)\n",
                bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    return 0;
}
