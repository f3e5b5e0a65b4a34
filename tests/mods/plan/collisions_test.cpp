// Entries of different owners competing for the same bytes or plug-in id:
// duplicates go silently, collisions are reported once against the first
// accepted entry, and the losers leave the plan.
#include <functional>

#include "mods/plugins/plugin_registry.h"
#include "tests/mods/plan/plan_fixture.h"

using namespace plan_test;
namespace fs = std::filesystem;

namespace {
constexpr u64 k_at = 0x80010000;
const char* const k_plugin = "test.plan.collide";
int activate_nothing() { return 1; }

// One scenario: build fills the packages, and the remaining fields say what the resolved plan must
// report and hold.
struct CollisionCase {
    const char* what;
    // Fills packages "a", "b" and "c" (all on, for every game); the
    // folder holds their overlay payloads.
    std::function<void(ModPackage& a, ModPackage& b, ModPackage& c, const fs::path& dir)> build;
    // Compared whole and in order, so a changed wording or an extra report fails the case.
    std::vector<std::string> errors;
    std::vector<std::string> locations;  // of the conflicts, in order
    // Empty in each case that expects an error, even for the package that came first: one
    // collision leaves nothing in the active plan.
    std::vector<std::string> kept;       // owners of the writes, overlays and plug-ins of the active plan
};

// Lists writes, then overlays, then plug-ins, one line per entry, so a package with two surviving
// writes appears twice and a dropped duplicate shows as a missing line.
std::vector<std::string> owners(const ModPlan& plan) {
    std::vector<std::string> out;
    for (const PlanWrite& w : plan.writes) out.push_back("write " + w.package_id);
    for (const PlanOverlay& o : plan.overlays) out.push_back("overlay " + o.package_id);
    for (const ActivePlugin& p : plan.plugins) out.push_back("plugin " + p.package_id);
    return out;
}
}  // namespace

TEST(PlanCollisions, DuplicatesAndCollisions) {
    // Done before any plan is resolved, so that the id the plug-in cases name already has a
    // callback.
    mod_plugin_set_activation_callback(k_plugin, activate_nothing);
    const i32 user = MOD_TARGET_DISC_USER;
    const std::vector<CollisionCase> cases = {
        {"byte-identical writes of two packages: one write, no error",
         [](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             a.patches = {literal(k_at, {1, 2}, {3, 4})};
             b.patches = {literal(k_at, {1, 2}, {3, 4})};
         },
         {}, {}, {"write a"}},
        {"the same guard, another byte: the first differing byte",
         [](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             // Offset 0 agrees (1 and 1) and offset 1 is the first to differ (9 against 8), giving
             // 0x80010001 with an exclusive end. Offset 2 differs as well but is not reported
             // again.
             a.patches = {literal(k_at, {1, 2, 3}, {1, 9, 7})};
             b.patches = {literal(k_at, {1, 2, 3}, {1, 8, 6})};
         },
         {"b/f collides at main_exe:0x80010001-0x80010002 with a/f"}, {"main_exe:0x80010001-0x80010002"}, {}},
        {"overlapping guards that disagree, even outside the sparse fields",
         [](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             // The guards overlap at offsets 2 and 3: 3 matches 3, then 4 meets 5, so the report
             // is at 0x80010003. The fields write offsets 0 and 4 and never touch, which shows
             // that guards are compared over their whole length.
             a.patches = {sparse(k_at, {1, 2, 3, 4}, {literal_field(0, {9})})};
             b.patches = {sparse(k_at + 2, {3, 5, 6}, {literal_field(2, {7})})};
         },
         {"b/f has an incompatible guard at main_exe:0x80010003-0x80010004 with a/f"},
         {"main_exe:0x80010003-0x80010004"}, {}},
        {"a sparse write against a whole write: only the fields' bytes are compared",
         [](ModPackage& a, ModPackage& b, ModPackage& c, const fs::path&) {
             // The field of b writes 9 where a also writes 9, so it agrees, although a changes
             // offset 3 and b leaves it alone. The second field of c puts 5 at offset 1, where a
             // writes 2, and that is the collision.
             a.patches = {literal(k_at, {1, 2, 3, 4}, {9, 2, 3, 8})};
             b.patches = {sparse(k_at, {1, 2, 3, 4}, {literal_field(0, {9})})};
             c.patches = {sparse(k_at, {1, 2, 3, 4}, {literal_field(0, {9}), literal_field(1, {5})})};
         },
         {"c/f collides at main_exe:0x80010001-0x80010002 with a/f"}, {"main_exe:0x80010001-0x80010002"}, {}},
        {"sparse writes of two packages with disjoint fields agree",
         [](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             // Both writes stay, unlike the identical pair in the first case, because each changes
             // a byte the other does not.
             a.patches = {sparse(k_at, {1, 2, 3, 4}, {literal_field(0, {9})})};
             b.patches = {sparse(k_at, {1, 2, 3, 4}, {literal_field(3, {8})})};
         },
         {}, {}, {"write a", "write b"}},
        {"the same address in another target is another byte",
         [user](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             // Three writes at 0x100, each in its own target, so neither their different guards
             // nor their different bytes are compared.
             a.patches = {literal(0x100, {1}, {2}, 0, user)};
             b.patches = {literal(0x100, {1}, {3}, 0, MOD_TARGET_DISC_RAW), literal(0x100, {5}, {3})};
         },
         {}, {}, {"write a", "write b", "write b"}},
        {"an overlay writing what a write writes; an overlay over guard bytes outside sparse fields",
         [user](ModPackage& a, ModPackage& b, ModPackage&, const fs::path& dir) {
             // The overlay b1 covers 0x101 and 0x102: the first byte is 2, as a writes it, and the
             // second lies past the end of that write. The overlay b2 covers 0x201 to 0x203, which
             // the sparse write guards but does not change, since its only field is at 0x200.
             a.patches = {literal(0x100, {0, 0}, {1, 2}, 0, user), sparse(0x200, {0, 0, 0, 0}, {literal_field(0, {1})}, user)};
             b.overlays = {overlay(dir, "b1", 0x101, {2, 7}), overlay(dir, "b2", 0x201, {5, 5, 5})};
         },
         {}, {}, {"write a", "write a", "overlay b", "overlay b"}},
        {"an overlay over a byte a whole write leaves at its guard",
         [user](ModPackage& a, ModPackage& b, ModPackage& c, const fs::path& dir) {
             // A whole write claims all its bytes, even one equal to its guard: a writes 0 at
             // 0x101, so the 5 of b collides while the 0 of c agrees.
             a.patches = {literal(0x100, {0, 0}, {1, 0}, 0, user)};
             b.overlays = {overlay(dir, "b", 0x101, {5})};
             c.overlays = {overlay(dir, "c", 0x101, {0})};
         },
         {"b/f collides at disc_user:0x101-0x102 with a/f"}, {"disc_user:0x101-0x102"}, {}},
        {"overlays: an identical one goes, an equal overlap stays, another byte collides",
         [](ModPackage& a, ModPackage& b, ModPackage& c, const fs::path& dir) {
             // b1 repeats a and is dropped. b2 shares 0x12 with the same value 3 and adds 4 at
             // 0x13. The overlay of c runs from 0x0F to 0x13 and agrees until its last byte, where
             // 9 meets the 4 of b2, so the report names b and not a.
             a.overlays = {overlay(dir, "a", 0x10, {1, 2, 3})};
             b.overlays = {overlay(dir, "b1", 0x10, {1, 2, 3}), overlay(dir, "b2", 0x12, {3, 4})};
             c.overlays = {overlay(dir, "c", 0x0F, {0, 1, 2, 3, 9})};
         },
         {"c/f collides at disc_user:0x13-0x14 with b/f"}, {"disc_user:0x13-0x14"}, {}},
        {"one plug-in id: twice in one feature is one, in another owner a collision",
         [](ModPackage& a, ModPackage& b, ModPackage&, const fs::path&) {
             // A repeat within one owner is merged without a report; only the entry of b, another
             // owner, raises the collision.
             a.plugins = {plugin(k_plugin), plugin(k_plugin)};
             b.plugins = {plugin(k_plugin)};
         },
         {"b/f collides at plugin:test.plan.collide with a/f"}, {"plugin:test.plan.collide"}, {}},
        {"a write of the wrong shape",
         [](ModPackage& a, ModPackage&, ModPackage&, const fs::path&) { a.patches = {literal(k_at, {1, 2}, {3})}; },
         {"a/f: resolver emitted invalid write"}, {}, {}},
        {"each collision once, against the first accepted entry, all in one resolution",
         [](ModPackage& a, ModPackage& b, ModPackage& c, const fs::path&) {
             // At k_at both b and c lose to a, and c is not also reported against b, whose entry
             // there was never accepted. The second write of b still counts, so c collides with it
             // at k_at + 1. The plug-in report comes before those for bytes.
             a.patches = {literal(k_at, {1}, {2})};
             b.patches = {literal(k_at, {1}, {3}), literal(k_at + 1, {1}, {2})};
             c.patches = {literal(k_at, {1}, {4}), literal(k_at + 1, {1}, {4})};
             a.plugins = {plugin(k_plugin)};
             c.plugins = {plugin(k_plugin)};
         },
         {"c/f collides at plugin:test.plan.collide with a/f", "b/f collides at main_exe:0x80010000-0x80010001 with a/f",
          "c/f collides at main_exe:0x80010000-0x80010001 with a/f",
          "c/f collides at main_exe:0x80010001-0x80010002 with b/f"},
         {"plugin:test.plan.collide", "main_exe:0x80010000-0x80010001", "main_exe:0x80010000-0x80010001",
          "main_exe:0x80010001-0x80010002"},
         {}},
    };
    for (const CollisionCase& c : cases) {
        const fs::path dir = test_temp_dir("plan_collisions");
        // The third package has the id "c", but its variable needs another name because c is
        // already the case.
        ModPackage a = package("a"), b = package("b"), third = package("c");
        c.build(a, b, third, dir);
        ModPackageManager manager;
        for (const ModPackage* p : {&a, &b, &third}) catalog_add(manager, *p);
        const ModPlan plan = resolve(manager);
        expect_plan_shape(plan);
        EXPECT_EQ(plan.errors, c.errors) << c.what;
        std::vector<std::string> locations;
        for (const PlanConflict& conflict : plan.conflicts) {
            locations.push_back(conflict.location);
            // Every conflict must also appear among the plan's errors under the same message.
            EXPECT_NE(std::find(plan.errors.begin(), plan.errors.end(), conflict.message), plan.errors.end());
            // The later entry first, the one it met second.
            EXPECT_EQ(conflict.message.substr(0, 4), conflict.first_package + "/" + conflict.first_feature + " ");
            // Together with the check before it, this ties the message to the fields. That check
            // cuts four characters, as in "b/f ", which works only while package and feature ids
            // are one letter each.
            EXPECT_TRUE(conflict.message.ends_with(" with " + conflict.second_package + "/" + conflict.second_feature));
        }
        EXPECT_EQ(locations, c.locations) << c.what;
        EXPECT_EQ(owners(plan), c.kept) << c.what;
        fs::remove_all(dir);
    }
}

TEST(PlanCollisions, ByteLocations) {
    // A single byte is described as a range whose end is exclusive, so 0x10 gives 0x10-0x11.
    EXPECT_EQ(mod_describe_byte_range(PLAN_TARGET_DISC_USER, 0x10), "disc_user:0x10-0x11");
    EXPECT_EQ(mod_describe_byte_range(PLAN_TARGET_DISC_RAW, 0), "disc_raw:0x0-0x1");
    // The end is worked out in more than 32 bits: one past 0xffffffff must read 0x100000000, not
    // wrap to 0.
    EXPECT_EQ(mod_describe_byte_range(PLAN_TARGET_MAIN_EXE, 0xFFFFFFFF), "main_exe:0xffffffff-0x100000000");
}
