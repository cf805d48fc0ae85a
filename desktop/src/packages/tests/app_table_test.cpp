/*
 * Pins the fixed table of suite apps and the lookups around it. Rows are found by exact id, a
 * descriptor's identity is checked against its row, and side tables give the accent colour,
 * upgrade code and minimum sign-in version by the same id. The last test follows the rows into the
 * initial state list, where each record must carry the identity of the row at the same index. A
 * row that is added, moved or given another id therefore needs a change here too.
 */
#include "packages/app_table.h"

#include <gtest/gtest.h>

#include "packages/app_state.h"

#include <set>
#include <string>

#include "result_checks.h"

namespace {

using packages::AppDescriptor;

TEST(AppTableTest, SixteenRowsInCatalogOrderWithDistinctIds) {
    const char* ids[] = {"kelto", "ravik", "linto", "sorel", "duvan", "tembi", "maveo", "qesk",
                         "wopu",  "gardo", "hulem", "nisto", "brema", "folin", "yatro", "ezumi"};
    const auto& rows = packages::suite_apps();
    ASSERT_EQ(rows.size(), std::size(ids));
    std::set<std::string_view> stems;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, ids[i]);
        // Compares addresses, so the lookup has to return the table's own row and not a copy.
        EXPECT_EQ(packages::find_suite_app(ids[i]), &rows[i]);
        EXPECT_TRUE(rows[i].display_name.starts_with("Savoli "));
        EXPECT_TRUE(rows[i].label.starts_with("Qx "));
        EXPECT_NE(rows[i].category, packages::AppCategory::All);
        // The second member is false when the stem was already in the set, which catches two apps
        // sharing a program name.
        EXPECT_TRUE(stems.insert(rows[i].exe_stem).second);
        EXPECT_TRUE(packages::app_upgrade_code(rows[i].id).has_value());
        EXPECT_TRUE(packages::employee_auth_minimum(rows[i].id).has_value());
    }
    // The id ezumi appears in neither the display name nor the label of this row, so names derived
    // from ids would fail here.
    const AppDescriptor& last = rows[15];
    EXPECT_EQ(last.display_name, "Savoli Zoram");
    EXPECT_EQ(last.label, "Qx Vorn");
    EXPECT_EQ(last.exe_stem, "vorn-ezumi");
    // Lookup is exact: neither case nor a trailing space is forgiven, and no match gives a null
    // pointer.
    EXPECT_EQ(packages::find_suite_app("KELTO"), nullptr);
    EXPECT_EQ(packages::find_suite_app("kelto "), nullptr);
}

TEST(AppTableTest, IdentityComparesIdNameStemAndLabelOnly) {
    const AppDescriptor row = *packages::find_suite_app("kelto");
    struct Case {
        const char* what;
        AppDescriptor descriptor;
        bool accepted;
    };
    // Alters a fresh copy of the row, so a case's result depends on its one changed field.
    auto changed = [&](auto change) {
        AppDescriptor copy = row;
        change(copy);
        return copy;
    };
    // Description and category may differ. The id ravik is refused although it exists, since the
    // other fields are still those of kelto. The explicit length 6 keeps the zero byte, which a
    // comparison that stops at the terminator would miss.
    const Case cases[] = {
        {"the row itself", row, true},
        {"other description", changed([](AppDescriptor& d) { d.description = "อื่น"; }), true},
        {"other category", changed([](AppDescriptor& d) { d.category = packages::AppCategory::Sound; }), true},
        {"label in other case", changed([](AppDescriptor& d) { d.label = "Qx kelto"; }), false},
        {"other display name", changed([](AppDescriptor& d) { d.display_name = "Savoli Ravik"; }), false},
        {"other exe stem", changed([](AppDescriptor& d) { d.exe_stem = "ravikvorn"; }), false},
        {"other id", changed([](AppDescriptor& d) { d.id = "ravik"; }), false},
        {"id with trailing byte", changed([](AppDescriptor& d) { d.id = std::string_view("kelto\0", 6); }), false},
        {"empty", AppDescriptor{}, false},
    };
    for (const Case& c : cases) {
        auto checked = packages::check_app_identity(c.descriptor);
        EXPECT_EQ(checked.ok(), c.accepted) << c.what;
        if (!checked) {
            EXPECT_EQ(checked.error().message, "Unknown application identity") << c.what;
        }
    }
}

TEST(AppTableTest, SideTables) {
    EXPECT_EQ(packages::app_accent_color("linto"), (packages::Rgb{0xFF, 0x9A, 0x00}));
    EXPECT_EQ(packages::app_accent_color("qesk"), (packages::Rgb{0xFA, 0x57, 0x52}));
    // An unknown id gets a fallback colour, while the minimum version and the upgrade code below
    // come back empty.
    EXPECT_EQ(packages::app_accent_color("nobody"), (packages::Rgb{0xB8, 0x9B, 0xFF}));
    EXPECT_EQ(packages::employee_auth_minimum("linto"), "0.11.10");
    EXPECT_FALSE(packages::employee_auth_minimum("nobody"));
    EXPECT_FALSE(packages::app_upgrade_code("nobody"));
    EXPECT_EQ(packages::category_chip_text(packages::AppCategory::ThreeDAndCad), "สามมิติและ CAD");
    EXPECT_EQ(packages::category_chip_text(packages::AppCategory::All), "ทั้งหมด");
}

TEST(AppTableTest, InitialAppStatesAreOneEmptyRecordPerRow) {
    const auto states = packages::initial_app_states();
    const auto& rows = packages::suite_apps();
    ASSERT_EQ(states.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const packages::AppState& state = states[i];
        EXPECT_FALSE(state.installed.has_value()) << rows[i].id;
        EXPECT_FALSE(state.release.has_value()) << rows[i].id;
        EXPECT_FALSE(state.release_error.has_value()) << rows[i].id;
        EXPECT_EQ(state.provenance, packages::ProvenanceStatus::Unknown) << rows[i].id;
        // Fixes the numeric value too, so reordering the enumerators fails here.
        EXPECT_EQ(static_cast<int>(state.provenance), 2) << rows[i].id;
        EXPECT_EQ(state.descriptor.id, rows[i].id);
        EXPECT_EQ(state.descriptor.display_name, rows[i].display_name);
        EXPECT_EQ(state.descriptor.label, rows[i].label);
        EXPECT_TRUE(succeeded(packages::check_app_identity(state.descriptor))) << rows[i].id;
    }
}

}  // namespace
