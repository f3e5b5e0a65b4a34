// The BIOS module loader over the hand-written test modules: each refusal
// with its message and nothing left loaded or registered, the good module
// registered and run through the backend registry, the log line, and the
// tables the module was given.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/abi/native_abi.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "diag/trace.h"
#include "native_tier/abi/native_services.h"
#include "native_tier/biosmod/bios_module_loader.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Runs biosmod_load_module on prepared shared objects and checks what it returns and what it
// leaves behind: error text, stdout, the mapping and the backend count. A test copies a library
// into its own folder with module(), passes it to load(), and asks mapped() whether the dynamic
// linker still holds it. The backend registry is shared by the process and the fixture does not
// reset it, so tests compare against a count read beforehand, and the test that fills the registry
// stands after those that need a free slot.
class BiosModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the number goes on rising across the fixture objects of one process and two
        // tests do not share a folder name.
        static std::atomic<int> serial{0};
        dir_ = test_temp_dir("bios-module-" + std::to_string(serial++));
    }
    // A private copy of a built test module (a file of its own, so that
    // every test loads it afresh).
    std::string module(const std::string& variant) const {
        const std::string built = std::string(CORVANE_NATIVE_TEST_MODULES) + "/gcc/" + variant + ".so";
        const std::string copy = dir_ + "/" + variant + ".so";
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    static bool mapped(const std::string& path) {
        // RTLD_NOLOAD yields a handle only for a library that is already loaded. That handle
        // counts as a reference, so without the dlclose the probe itself would keep the library
        // mapped.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    // Loads path with stdout captured: the descriptor, the error text and
    // what was printed.
    static const BiosBackend* load(const std::string& path, std::string* error, std::string* out) {
        // The marker text shows up in the failure output when the loader returns without writing a
        // message.
        char text[256] = "unchanged";
        testing::internal::CaptureStdout();
        const BiosBackend* desc = biosmod_load_module(path.c_str(), text, sizeof text);
        *out = testing::internal::GetCapturedStdout();
        *error = text;
        return desc;
    }
    std::string dir_;
};

TEST_F(BiosModuleLoader, EveryRefusalHasItsMessageAndLeavesNothingBehind) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the loader opens it.
    std::ofstream(dir_ + "/text.so") << "not a library";
    struct Case {
        std::string path;
        std::string message;   // "dlopen failed (" starts the loader's text
    };
    // Ordered by how far a load gets: no regular file, a file dlopen rejects, then libraries that
    // open but fail a check. The ABI text contains the host's own tag, so a new tag changes that
    // row.
    const Case cases[] = {
        {dir_, "module file missing"},
        {"", "module file missing"},
        {dir_ + "/missing.so", "module file missing"},
        {dir_ + "/text.so", "dlopen failed ("},
        {module("bios_no_backend"), "not a BIOS module (exports missing)"},
        {module("bios_abi_20001"), "ABI tag 00020001 != host 00020002"},
        {module("bios_init_0"), "module init refused the callback tables"},
        {module("bios_no_until"), "module descriptor incomplete"},
    };
    const u32 registered = backend_count();
    for (const Case& c : cases) {
        std::string error, out;
        EXPECT_EQ(load(c.path, &error, &out), nullptr) << c.path;
        // rfind with position 0 matches only at the start, which leaves the system's own dlopen
        // text after the bracket free to vary.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.path << ": " << error;
        EXPECT_EQ(out, "") << "nothing is logged on failure";
        // glibc takes an empty name as the main program, so mapped("") would be true whatever the
        // loader did.
        if (!c.path.empty()) {
            EXPECT_FALSE(mapped(c.path)) << c.path;
        }
        EXPECT_EQ(backend_count(), registered) << c.path;
    }
    // The message is cut to the buffer with its terminator; no buffer, no text.
    char small[8];
    EXPECT_EQ(biosmod_load_module(dir_.c_str(), small, sizeof small), nullptr);
    // Seven characters of "module file missing" plus the terminator fill the eight bytes.
    EXPECT_STREQ(small, "module ");
    EXPECT_EQ(biosmod_load_module(dir_.c_str(), nullptr, 64), nullptr);
    // With size 0 not even a terminator may be written, and the marker byte proves it.
    small[0] = 'x';
    EXPECT_EQ(biosmod_load_module(dir_.c_str(), small, 0), nullptr);
    EXPECT_EQ(small[0], 'x');
}

TEST_F(BiosModuleLoader, TheGoodModuleRegistersAndRunsThroughTheRegistry) {
    const std::string path = module("bios_good");
    const u32 registered = backend_count();
    std::string error, out;
    const BiosBackend* desc = load(path, &error, &out);
    ASSERT_NE(desc, nullptr) << error;
    EXPECT_EQ(out, "psx_bios_module: loaded " + path + " (test bios, CRC 1234ABCD)\n");
    EXPECT_TRUE(mapped(path)) << "it stays loaded";
    ASSERT_EQ(backend_count(), registered + 1);
    // New backends go at the end, so the old count is the new one's index.
    EXPECT_EQ(backend_at(registered), desc);

    // The tables it was given: the process's service table, and a copy of
    // the callbacks pointing at the runtime's own functions and cells.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto services = reinterpret_cast<NativeServiceTable* (*)(void)>(dlsym(lib, "module_service_table"));
    auto callbacks = reinterpret_cast<const BiosModuleCallbacks* (*)(void)>(dlsym(lib, "module_callbacks_copy"));
    ASSERT_TRUE(services && callbacks);
    EXPECT_EQ(services(), native_refresh_service_table()) << "the table overlay modules hold";
    const BiosModuleCallbacks& c = *callbacks();
    EXPECT_EQ(c.struct_size, 192u);
    EXPECT_EQ(c.reserved, 0u);
    EXPECT_EQ(c.dispatch, &cpu_dispatch);
    EXPECT_EQ(c.trace_dispatch_step, &trace_bios_dispatch_step);
    EXPECT_EQ(c.trace_hook, &trace_empty_hook);
    EXPECT_EQ(c.ram_mask, &ram_mask);
    EXPECT_EQ(c.dispatch_depth, &bios_dispatch_depth);
    EXPECT_EQ(c.bios_call_hook, &bios_event_callback);
    EXPECT_EQ(c.frame_counter, &clock_frame_count_cell);
    EXPECT_EQ(*c.bios_hook_count, 0u);
    // Drops only the reference taken by the dlopen above; the loader's own keeps desc and its code
    // valid for the calls below.
    dlclose(lib);

    // The fixture: v0 = a0 + the RAM mask, and call-until sees its stop.
    ASSERT_EQ(backend_activate(desc), 1);
    CpuContext ctx{};
    ctx.gpr[4] = 5;
    backend_enter(&ctx, 0xBFC00000u);
    EXPECT_EQ(ctx.gpr[2], 5 + ram_mask);
    EXPECT_EQ(ctx.pc, 0xBFC00004u);
    backend_call_until(&ctx, 0x80010000u, 0x80001234u);
    EXPECT_EQ(ctx.gpr[3], 0x80001234u);
    EXPECT_EQ(bios_dispatch_depth, 0);
}

TEST_F(BiosModuleLoader, AnInfoBlockWithoutANameLogsAQuestionMark) {
    const std::string path = module("bios_no_name");
    std::string error, out;
    ASSERT_NE(load(path, &error, &out), nullptr) << error;
    EXPECT_EQ(out, "psx_bios_module: loaded " + path + " (?, CRC 1234ABCD)\n");
}

TEST_F(BiosModuleLoader, ANinthBackendFindsTheRegistryFull) {
    static const BiosBackendInfo info{};
    // Static because the registry keeps the pointers it is given, and these entries stay
    // registered after the test returns.
    static BiosBackend fillers[BACKEND_MAX];
    // The bound is the live count, so backends registered earlier just mean fewer fillers, and i
    // stays below BACKEND_MAX.
    for (u32 i = 0; backend_count() < BACKEND_MAX; ++i) {
        fillers[i] = BiosBackend{&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
        ASSERT_EQ(backend_register(&fillers[i]), 1);
    }
    const std::string path = module("bios_good");
    std::string error, out;
    EXPECT_EQ(load(path, &error, &out), nullptr);
    EXPECT_EQ(error, "backend registry full");
    // The module itself is good, so it was opened before the registry refused it and has to be
    // unloaded again.
    EXPECT_FALSE(mapped(path));
    EXPECT_EQ(backend_count(), BACKEND_MAX);
}

TEST(BiosModuleLog, TheLineIsPrefixedAndCut) {
    testing::internal::CaptureStdout();
    biosmod_log("building %s (%d)", "x.bin", 3);
    // Of the 600 characters 511 remain; the prefix and the newline are not counted in that limit.
    biosmod_log("%s", std::string(600, 'a').c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "psx_bios_module: building x.bin (3)\npsx_bios_module: " + std::string(511, 'a') + "\n");
}

TEST(BiosModuleFiles, OnlyRegularFilesExist) {
    const std::string dir = test_temp_dir("bios-module-files");
    std::ofstream(dir + "/f") << "x";
    EXPECT_TRUE(biosmod_file_exists((dir + "/f").c_str()));
    EXPECT_FALSE(biosmod_file_exists(dir.c_str()));
    EXPECT_FALSE(biosmod_file_exists((dir + "/g").c_str()));
    EXPECT_FALSE(biosmod_file_exists(""));
    EXPECT_FALSE(biosmod_file_exists(nullptr));
}

}  // namespace
