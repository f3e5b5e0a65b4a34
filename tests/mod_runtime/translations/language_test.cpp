// The translation layer's start-up and language switches: which language
// and folder a call takes, when it reloads (and prints), and what an error
// in a file does at start-up and at a switch.
#include "core/dispatch/modrt_port.h"
#include "gpu/renderer/modrt_port.h"
#include "gpu/renderer/renderer.h"
#include "mod_runtime/modrt_hooks.h"
#include "mod_runtime/translations/xlate.h"
#include "tests/mod_runtime/translations/xlate_fixture.h"

using namespace xlate_test;

namespace {

class XlateLanguage : public XlateFixture {
  protected:
    void SetUp() override {
        XlateFixture::SetUp();
        xlate_state().dir.clear();
        write("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"english\"\nfr = \"francais\"\n");
    }
    std::string init(const char* base, const char* lang) {
        testing::internal::CaptureStderr();
        xlate_init(base, lang);
        return testing::internal::GetCapturedStderr();
    }
    std::string set_language(const char* lang) {
        testing::internal::CaptureStderr();
        xlate_set_language(lang);
        return testing::internal::GetCapturedStderr();
    }
    std::string base() const { return root_.string(); }
    static const std::string& text() {
        const auto& e = xlate_state().entries;
        static const std::string none;
        const u8 src[] = {0x41, 0x42, 0x43};
        const auto it = e.find(xlate_text_key(src, 3));
        return it == e.end() ? none : it->second.text;
    }
};

}  // namespace

TEST_F(XlateLanguage, StartUpTakesTheFolderBesideTheBaseAndTheLanguage) {
    EXPECT_EQ(init(base().c_str(), "fr"), summary(1, 0, 0, 0, 1, "fr", true));
    EXPECT_EQ(xlate_state().dir, dir_.string());
    EXPECT_EQ(text(), "francais");
    // An empty or null language keeps the one in force, a null base the folder.
    EXPECT_EQ(init(nullptr, ""), summary(1, 0, 0, 0, 1, "fr", true));
    EXPECT_EQ(init("", nullptr), summary(1, 0, 0, 0, 1, "fr", true));
    // A trailing separator on the base makes no double one.
    EXPECT_EQ(init((base() + "/").c_str(), "en"), summary(1, 0, 0, 0, 1, "en", true));
}

TEST_F(XlateLanguage, NoBaseFolderLoadsNothing) {
    EXPECT_EQ(init(nullptr, "fr"), "");
    EXPECT_FALSE(xlate_state().apply);
    EXPECT_EQ(xlate_state().lang, "fr");
}

TEST_F(XlateLanguage, PsxLangOverridesEveryLanguageGiven) {
    env_set("PSX_LANG", "fr");
    EXPECT_EQ(init(base().c_str(), "en"), summary(1, 0, 0, 0, 1, "fr", true));
    EXPECT_EQ(set_language("de"), "") << "no change, no reload";
    EXPECT_EQ(text(), "francais");
    env_set("PSX_LANG", "");   // set but empty: no override
    EXPECT_EQ(set_language("en"), summary(1, 0, 0, 0, 1, "en", true));
}

TEST_F(XlateLanguage, SwitchesReloadOnlyOnAChange) {
    init(base().c_str(), "en");
    EXPECT_EQ(set_language("en"), "");
    EXPECT_EQ(set_language("fr"), summary(1, 0, 0, 0, 1, "fr", true));
    EXPECT_EQ(text(), "francais");
    EXPECT_EQ(set_language(""), summary(1, 0, 0, 0, 1, "", false)) << "the empty code is taken as given";
    EXPECT_EQ(set_language(nullptr), "") << "null is the empty code";
    EXPECT_EQ(set_language("jp"), summary(1, 0, 0, 0, 1, "jp", false));
}

TEST_F(XlateLanguage, AnErrorAtStartUpRaisesAndAtASwitchTurnsApplyingOff) {
    init(base().c_str(), "en");
    ASSERT_TRUE(xlate_state().apply);
    write("b.toml", "msg_sep = [1]\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(xlate_init(base().c_str(), "en"), std::exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(xlate_state().lock.try_lock()) << "the lock is released";
    xlate_state().lock.unlock();
    xlate_state().apply = true;
    const std::string err = set_language("fr");
    EXPECT_EQ(err.rfind("[xlate] ", 0), 0u) << err;
    EXPECT_NE(err.find("table"), std::string::npos) << err;
    EXPECT_FALSE(xlate_state().apply);
    EXPECT_EQ(xlate_state().lang, "fr");
    // The next switch loads again once the file is mended.
    fs::remove(dir_ / "b.toml");
    EXPECT_EQ(set_language("en"), summary(1, 0, 0, 0, 1, "en", true));
}

// The installer puts the two hooks into the machine's and the GPU's ports.
TEST_F(XlateLanguage, TheInstalledPortsReachTheHooks) {
    init(base().c_str(), "en");
    write("a.toml", entry_toml("414243", "Hi") +
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n");
    init(base().c_str(), "en");
    modrt_install_hooks();
    put(0x80020000, bytes(std::string("ABC") + '\0'));
    CpuContext ctx{};
    ctx.gpr[GPR_A0] = 0x80020000;
    ctx.gpr[GPR_SP] = 0x801FFF00;
    xlate_on_function_entry(&ctx, 0x80010000);
    use_software_vram();
    renderer_poke(0, 0, 1);
    xlate_on_vram_upload(0, 0, 1, 1);
    modrt_install_port(nullptr);
    modrt_install_gpu_port(nullptr);
    EXPECT_EQ(ctx.gpr[GPR_A0], 0x801FF600u);
    EXPECT_EQ(renderer_vram_read(0, 0), 2);
}
