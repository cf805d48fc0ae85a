/*
 * Exercises three walks over a path that look for links and other reparse points, each with its
 * own idea of what to refuse and how to report it. The scratch folder supplies real links, one of
 * them dangling, while StagedProbe stands between a walk and the system to report kinds and errors
 * that are awkward to create for real. The tests stage paths in the probe first and then hand it
 * to the walk; the first test runs without a probe, on real links only.
 */
#include "platform/path_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::ReparseKind;
using platform_test::ScratchTest;

constexpr const char* links_refused = "Symbolic links are not allowed for managed applications";
constexpr const char* reparse_refused = "Reparse points are not allowed for managed applications";

// The real system, except for chosen paths that it reports as reparse points
// of another kind, or whose own attributes are unreadable (or become so after
// the first look).
class StagedProbe final : public platform::LinkProbe {
public:
    std::map<fs::path, ReparseKind> kinds;
    std::set<fs::path> unreadable;
    std::set<fs::path> unreadable_after_first_look;

    platform::Result<ReparseKind, platform::FileError> own_kind(const fs::path& path) const override {
        // Checked before the staged kinds, so a path entered in both sets fails instead of
        // reporting its kind.
        if (unreadable.count(path) != 0) return platform::fail(platform::file_error("lstat", EACCES));
        if (unreadable_after_first_look.count(path) != 0) {
            // The first look creates the counter at 0, and 0 > 0 is false, so it falls through to
            // the normal answer; the second sees 1 and fails.
            if (looks_[path]++ > 0) return platform::fail(platform::file_error("lstat", EACCES));
        }
        if (auto it = kinds.find(path); it != kinds.end()) return it->second;
        return system_.own_kind(path);
    }
    // Never staged: a path given a kind above but absent from the disk still does not resolve,
    // which is what the "gone" entries rely on.
    bool resolves(const fs::path& path) const override { return system_.resolves(path); }

private:
    platform::SystemLinkProbe system_;
    // Mutable because own_kind is const. Counts last as long as the probe, so a second walk with
    // the same probe would not get a fresh first look.
    mutable std::map<fs::path, int> looks_;
};

class PathGuardTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir() / "real" / "sub");
        write_text(dir() / "real" / "sub" / "file", "x");
        fs::create_directory_symlink(dir() / "real", dir() / "link");
        // The target is never created; the link itself exists, so only a look that does not follow
        // links finds it.
        fs::create_symlink(dir() / "nowhere", dir() / "dangling");
    }
};

TEST_F(PathGuardTest, RefusesLinksAnywhereOnThePath) {
    struct Case {
        const char* relative;
        const char* expected;  // nullptr: accepted
    };
    const Case cases[] = {
        {"real/sub/file", nullptr},
        {"real/sub/missing/deeper/still", nullptr},  // a folder about to be created
        {"real/sub/", nullptr},
        {"link", links_refused},                     // the path itself
        {"link/", links_refused},                    // a trailing separator must not follow it
        {"link/sub/file", links_refused},            // a parent
        {"link/sub/missing", links_refused},
        {"dangling", links_refused},
        {"dangling/below", links_refused},
    };
    for (const auto& [relative, expected] : cases) {
        // Joining keeps the trailing separator of "link/", and lstat on a path written that way
        // looks at the target instead of the link.
        auto verdict = platform::reject_reparse_points(dir() / relative);
        if (expected == nullptr) {
            EXPECT_TRUE(succeeded(verdict)) << relative;
        } else {
            EXPECT_FALSE(verdict) << relative;
            if (verdict) continue;
            EXPECT_EQ(verdict.error().message, expected) << relative;
        }
    }
}

TEST_F(PathGuardTest, RefusesOtherReparsePointsThatExist) {
    StagedProbe probe;
    probe.kinds[dir() / "real"] = ReparseKind::Other;
    probe.kinds[dir() / "real" / "sub" / "gone"] = ReparseKind::Other;  // does not resolve

    auto below = platform::reject_reparse_points(dir() / "real" / "sub" / "file", probe);
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().message, reparse_refused);

    auto itself = platform::reject_reparse_points(dir() / "real", probe);
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().message, reparse_refused);

    // A fresh probe, because the first one stages "real" too, and that parent would already refuse
    // this path. Here the only staged entry does not resolve, and this walk lets it pass.
    StagedProbe only_missing;
    only_missing.kinds[dir() / "real" / "sub" / "gone"] = ReparseKind::Other;
    EXPECT_TRUE(succeeded(platform::reject_reparse_points(dir() / "real" / "sub" / "gone", only_missing)));
}

TEST_F(PathGuardTest, ASecondLookThatFailsReturnsTheSystemText) {
    StagedProbe probe;
    // The expected text can only appear if the guard looks at real/sub at least twice, since the
    // first look gives its true kind.
    probe.unreadable_after_first_look.insert(dir() / "real" / "sub");
    auto verdict = platform::reject_reparse_points(dir() / "real" / "sub" / "file", probe);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message, "Permission denied (os error 13)");
}

TEST_F(PathGuardTest, SignInWalkRefusesAnyReparsePointItCanSee) {
    StagedProbe probe;
    probe.kinds[dir() / "real" / "sub" / "gone"] = ReparseKind::Other;  // does not resolve, still refused
    // Nothing by this name is on disk. The case below asks two levels deeper, so the walk must go
    // on upward past missing entries to meet it.
    probe.kinds[dir() / "other"] = ReparseKind::Other;

    struct Case {
        fs::path path;
        bool found;
    };
    // The cases expecting false also need every folder from dir() up to the root to be free of
    // links.
    const Case cases[] = {
        {dir() / "real" / "sub", false},
        {dir() / "real" / "missing" / "deeper", false},
        {dir() / "link" / "sub", true},
        {dir() / "dangling", true},
        {dir() / "real" / "sub" / "gone", true},
        {dir() / "other" / "Savoli" / "NativeAuth", true},
    };
    for (const auto& [path, found] : cases) {
        EXPECT_EQ(platform::has_reparse_point_up_to_root(path, probe), found) << path;
    }
}

TEST_F(PathGuardTest, PrivateWalkRefusesAnyReparsePointAndAnyEntryItCannotExamine) {
    StagedProbe probe;
    probe.kinds[dir() / "real" / "sub" / "gone"] = ReparseKind::Other;  // does not resolve, still refused
    probe.kinds[dir() / "other"] = ReparseKind::Other;
    // Not created either, but the probe answers EACCES where a missing entry would give ENOENT:
    // the walk may skip the second, not the first.
    probe.unreadable.insert(dir() / "real" / "locked");

    struct Case {
        fs::path path;
        const char* expected;  // nullptr: accepted
    };
    // Real links get the general reparse text here, not the separate link text that
    // reject_reparse_points gives.
    const Case cases[] = {
        {dir() / "real" / "sub" / "file", nullptr},
        {dir() / "real" / "missing" / "deeper", nullptr},  // missing entries are skipped
        {dir() / "link" / "sub", reparse_refused},
        {dir() / "dangling", reparse_refused},
        {dir() / "real" / "sub" / "gone", reparse_refused},
        {dir() / "other" / "ActionBridge", reparse_refused},
        {dir() / "real" / "locked" / "ravik.json", "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        auto verdict = platform::reject_any_reparse_point(c.path, probe);
        if (c.expected == nullptr) {
            EXPECT_TRUE(succeeded(verdict)) << c.path;
        } else {
            ASSERT_FALSE(verdict) << c.path;
            EXPECT_EQ(verdict.error().message, c.expected) << c.path;
        }
    }
}

}  // namespace
