// One working day with the hub, as a person lives it, step by step: a real
// process in an X server of its own, against the stand-in services
// publishing real installers, driven by mouse clicks and keys. Every step
// waits on what the screen or the disk shows, never on a fixed time, and
// keeps its screenshot, numbered in the order taken.
//
// The steps are the same for the Linux program and the Windows program under
// Wine; a fixture of each says how its hub starts, where its folders are as
// this test opens them and where its credential is kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dev_services.h"
#include "hub_colours.h"
#include "process.h"

namespace shell_test {

// A project handed in by a second start: the path as the command line names
// it, and the file it is as this test makes it.
struct DayProject {
    std::string argument;
    std::filesystem::path file;
    std::string handed;  // the path the editor is given: the canonical form of `argument`
};

class WorkingDayTest : public ::testing::Test {
public:
    // The window's inner size.
    static constexpr int width = 1280;
    static constexpr int height = 850;

protected:
    // Set up by the fixture before the first step.
    std::optional<dev::DevServices> services_;
    std::optional<XServer> x_;
    std::filesystem::path root_;       // the test's own folder, the hub's working folder
    std::filesystem::path artifacts_;  // emptied; each step's screenshot lands here

    // What differs between the programs.
    virtual void start_hub() = 0;  // the first start, left running
    virtual ProcessResult start_with_project(const std::string& project) = 0;  // a second start, to its end
    virtual std::filesystem::path local() const = 0;  // LocalAppData as this test opens it
    virtual std::filesystem::path temp() const = 0;   // the hub's temporary folder, the same
    virtual std::string launch_folder() const = 0;    // where a launched app starts, as it records it
    virtual bool credential_stored() const = 0;

    void TearDown() override;
    // The fixture's first step: the test's own new folder (named after
    // `stem`), the artifacts folder emptied, and the stand-in services
    // started. Use with ASSERT_NO_FATAL_FAILURE.
    void set_up_day(const std::string& stem, const std::filesystem::path& artifacts, dev::DevServicesOptions services);

    // The steps, in the order of the day; each stops the test when it fails
    // (call through ASSERT_NO_FATAL_FAILURE).
    void sign_in();
    // Finds the app by part of its name and installs it; the hub opens it.
    void install_and_open(const std::string& search, const std::filesystem::path& exe);
    void open_again_from_its_card(const std::filesystem::path& exe);
    void open_installed(const std::string& search, const std::filesystem::path& exe);
    void hand_in_project(const DayProject& project, const std::filesystem::path& editor_exe);
    void font_pack_installed();
    void team_channel_chosen();
    void sign_out();

    // The window's top left corner on the screen, for a window placed by
    // the system; the first screen of the sign-in page finds it when asked.
    void place_window_by_its_ground() { find_window_origin_ = true; }

    // Typed into the focused field; keys pressed together ("ctrl+a").
    void type(const std::string& text) const;
    void key(const std::string& keys) const;
    void click(int x, int y) const;
    void click(const ColourBox& box) const { click(box.centre_x(), box.centre_y()); }
    // Waits for the window to show a step, and keeps its screenshot.
    std::optional<Screenshot> step(const std::string& name, const std::function<bool(const Screenshot&)>& ready);
    // At most 60 s, like a screen wait.
    static bool wait_until(const std::function<bool()>& done);

    // The video-editing app as the stand-in release service publishes it,
    // installed per user.
    std::filesystem::path editor_exe() const { return local() / "Programs" / "Qx Ravik" / "ravikvorn.exe"; }
    static std::filesystem::path record_of(const std::filesystem::path& exe) { return exe.native() + ".record"; }
    // The screen as it was at the last step.
    const std::optional<Screenshot>& last_screen() const { return shot_; }

    // The screens the steps wait for, in window coordinates.
    static bool signin_page(const Screenshot& s);
    static bool signed_in_shell(const Screenshot& s);
    static std::vector<ColourBox> primary_buttons(const Screenshot& s);

private:
    void search_for(const std::string& search);

    std::optional<std::uint64_t> font_hold_;
    std::optional<Screenshot> shot_;
    std::vector<Rgb> footer_while_downloading_;
    int steps_taken_ = 0;
    bool find_window_origin_ = false;
    int origin_x_ = 0;
    int origin_y_ = 0;
};

}  // namespace shell_test
