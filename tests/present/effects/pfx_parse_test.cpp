// The "pfx 1" parser: a table of texts and the message each gives (with
// its line number where one applies), what the passes hold after a good
// parse, the built-in presets, the shader loaders and the file limits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "present/effects/pfx_preset.h"

namespace {

// The preset owns memory after a parse, so a Parsed must go back through release.
struct Parsed {
    i32 ok;
    std::string error;
    PostEffectPreset preset;
};

// Parsed with the built-in-only loader (the preset is freed by the caller).
Parsed* parse(const std::string& text, PfxShaderLoader loader = nullptr, const char* base = "") {
    // The braces zero the preset, so its pass count and shader pointers start out empty.
    Parsed* p = new Parsed{};
    char error[256] = "";
    p->ok = pfx_parse(text.c_str(), "t", loader, base, &p->preset, error, sizeof error);
    // The message is copied because the character buffer ends with this function.
    p->error = error;
    return p;
}

void release(Parsed* p) {
    // The preset's own memory goes first, since delete does not know about it. Failed parses come
    // through here too.
    pfx_free_preset(&p->preset);
    delete p;
}

const std::string k_head = "pfx 1\npass a\n  shader builtin:blur\n";

struct Case {
    const char* what;
    std::string text;
    const char* error;
};

TEST(PfxParse, EveryMessageWithItsLine) {
    const std::string many_passes = [] {
        std::string t = "pfx 1\n";
        for (int i = 0; i < 17; ++i) t += "pass p" + std::to_string(i) + "\n shader builtin:blur\n";
        return t;
    }();
    const Case cases[] = {
        {"empty text", "", "line 0: empty preset"},
        {"three comment lines", "# a\n\n  # c\n", "line 3: empty preset"},
        {"header only", "pfx 1\n", "line 1: no passes"},
        {"version 2", "pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"capital keyword", "PFX 1\n", "line 1: expected 'pfx 1' first"},
        {"directive first", "\npass a\n", "line 2: expected 'pfx 1' first"},
        {"17 passes", many_passes, "line 34: more than 16 passes"},
        {"pass without a name", "pfx 1\npass\n", "line 2: pass needs a name"},
        {"duplicate pass", k_head + "pass a\n", "line 4: duplicate pass 'a'"},
        {"outside a pass", "pfx 1\nscale 2\n", "line 2: 'scale' outside a pass"},
        {"shader without argument", "pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"file shader in a built-in", "pfx 1\npass a\nshader x.glsl\n",
         "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
        {"unknown built-in", "pfx 1\npass a\nshader builtin:sepia\n", "line 3: unknown built-in shader 'sepia'"},
        {"input with one token", k_head + "input u_tex\n", "line 4: input <sampler> <source>"},
        {"five inputs", k_head + "input a source\ninput b source\ninput c mask\ninput d source_down\ninput e source\n",
         "line 8: more than 4 inputs"},
        {"previous in the first pass", k_head + "input u_tex previous\n", "line 4: the first pass has no previous"},
        {"input naming its own pass", k_head + "input u_tex a\n",
         "line 4: unknown input 'a' (source, mask, previous or an earlier pass)"},
        {"unknown input", k_head + "pass b\nshader builtin:blur\ninput u_tex c\n",
         "line 6: unknown input 'c' (source, mask, previous or an earlier pass)"},
        {"scale 0", k_head + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {"scale 4.5", k_head + "scale 4.5\n", "line 4: scale must be in (0, 4]"},
        {"scale without value", k_head + "scale\n", "line 4: scale must be in (0, 4]"},
        {"scale -1", k_head + "scale -1\n", "line 4: scale must be in (0, 4]"},
        {"format", k_head + "format rgb8\n", "line 4: format must be rgba8 or rgba16f"},
        {"filter", k_head + "filter Linear\n", "line 4: filter must be linear or nearest"},
        {"blend", k_head + "blend add\n", "line 4: blend must be replace or screen"},
        {"generated", k_head + "generated\n", "line 4: generated must be reuse or run"},
        {"nine uniforms",
         k_head + "uniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\nuniform e 1\nuniform f 1\nuniform g 1\n"
                  "uniform h 1\nuniform i 1\n",
         "line 12: more than 8 uniforms"},
        {"uniform without name", k_head + "uniform\n", "line 4: uniform needs a name"},
        {"uniform without values", k_head + "uniform u_x # none\n", "line 4: uniform 'u_x' needs 1..4 values"},
        {"bad number", k_head + "uniform u_x 1 y 3\n", "line 4: bad number 'y'"},
        {"number with letters", k_head + "uniform u_x 2abc\n", "line 4: bad number '2abc'"},
        {"unknown directive", k_head + "sampler x\n", "line 4: unknown directive 'sampler'"},
        {"first pass without shader", "pfx 1\npass a\npass b\nshader builtin:blur\n", "pass 'a' has no shader"},
        {"non-last screen blend", k_head + "blend screen\npass b\nshader builtin:blur\n",
         "pass 'a': only the last pass may blend"},
    };
    for (const Case& c : cases) {
        Parsed* p = parse(c.text);
        EXPECT_EQ(p->ok, 0) << c.what;
        EXPECT_EQ(p->error, c.error) << c.what;
        EXPECT_EQ(p->preset.pass_count, 0) << c.what;
        // Many rows fail after k_head has already loaded a shader. The whole array is checked, not
        // just pass_count entries, because release hands this preset to pfx_free_preset and a
        // stale pointer would reach it.
        for (const PostEffectPass& pass : p->preset.passes) EXPECT_EQ(pass.shader, nullptr) << c.what;
        release(p);
    }
}

TEST(PfxParse, ScalesNumbersAndTokens) {
    // 4 passes, "2abc" reads as 2, "2#" ends the token, CRLF line ends.
    Parsed* p = parse("pfx 1\r\npass a\r\n\tshader builtin:blur # c\r\n scale 4\r\npass b\nshader builtin:blur\n"
                      "scale 2abc\npass c\nshader builtin:blur\nscale 2#3\npass d\nshader builtin:blur\n");
    ASSERT_EQ(p->ok, 1) << p->error;
    EXPECT_EQ(p->preset.pass_count, 4);
    // 4 is the upper end of the allowed range and is itself accepted.
    EXPECT_FLOAT_EQ(p->preset.passes[0].scale, 4.0f);
    // Scale is read leniently, unlike a uniform value, where the same 2abc is refused as a bad
    // number.
    EXPECT_FLOAT_EQ(p->preset.passes[1].scale, 2.0f);
    // Pass d is there so that c is not the last pass, whose scale would be set to 1 and hide the
    // value read.
    EXPECT_FLOAT_EQ(p->preset.passes[2].scale, 2.0f);
    // The name is the second argument of pfx_parse, not something taken from the text.
    EXPECT_STREQ(p->preset.name, "t");
    release(p);
}

TEST(PfxParse, PassFieldsUniformsAndTheForcedLastPass) {
    Parsed* p = parse(k_head +
                      "shader builtin:fxaa\ninput u_tex source\ninput u_m mask\ninput u_d source_down\n"
                      "format rgba16f\nfilter nearest\ngenerated reuse\nuniform u_v 1 2 3 4 5\nuniform u_s -0.5\n"
                      "pass b\nshader builtin:blur\ninput u_prev previous\ninput u_a a\nscale 0.5\ngenerated reuse\n"
                      "blend screen\n");
    ASSERT_EQ(p->ok, 1) << p->error;
    const PostEffectPreset& pr = p->preset;
    ASSERT_EQ(pr.pass_count, 2);
    // One mask input in any pass sets this for the whole preset; here it is the u_m input of pass
    // a.
    EXPECT_EQ(pr.uses_mask, 1);
    const PostEffectPass& a = pr.passes[0];
    EXPECT_STREQ(a.shader, pfx_builtin_shader("fxaa"));   // a later shader line replaces the first
    ASSERT_EQ(a.input_count, 3);
    // Fixed sources are stored as PFX_ constants in the same field that holds a pass index when an
    // input names an earlier pass.
    EXPECT_EQ(a.inputs[0].source, PFX_SOURCE);
    EXPECT_EQ(a.inputs[1].source, PFX_MASK);
    EXPECT_EQ(a.inputs[2].source, PFX_SOURCE_DOWN);
    EXPECT_STREQ(a.inputs[1].sampler, "u_m");
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    // No scale was given for this pass, so this is the default.
    EXPECT_FLOAT_EQ(a.scale, 1.0f);
    ASSERT_EQ(a.uniform_count, 2);
    EXPECT_EQ(a.uniforms[0].count, 4);   // the fifth value is ignored
    EXPECT_FLOAT_EQ(a.uniforms[0].values[3], 4.0f);
    EXPECT_EQ(a.uniforms[1].count, 1);
    EXPECT_FLOAT_EQ(a.uniforms[1].values[0], -0.5f);
    const PostEffectPass& b = pr.passes[1];
    // Both inputs reach pass 0 by different routes: previous is turned into the index of the pass
    // before, and the name a is looked up among the earlier passes.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    // The last pass always runs at the rectangle's size.
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    // The text asks for reuse, but the last pass is set back to run, just as its scale of 0.5
    // becomes 1.
    EXPECT_EQ(b.generated, 0);
    EXPECT_EQ(b.blend, 1);
    release(p);
}

TEST(PfxParse, LongTokensAreCut) {
    const std::string long_name(40, 'n');
    Parsed* p = parse("pfx 1\npass " + long_name + "\nshader builtin:blur\nuniform " + long_name + " 1\n");
    ASSERT_EQ(p->ok, 1) << p->error;
    // 31 characters and the terminator fill 32 bytes. A longer name is shortened without an error,
    // so two names that differ only after that point would read the same.
    EXPECT_EQ(std::string(p->preset.passes[0].name), long_name.substr(0, 31));
    EXPECT_EQ(std::string(p->preset.passes[0].uniforms[0].name), long_name.substr(0, 31));
    release(p);
    // A 40-letter keyword cut to 15 characters is still a bad value.
    Parsed* q = parse(k_head + "format rgba16f" + std::string(30, 'x') + "\n");
    // The cut leaves rgba16f followed by eight x, which still differs from the keyword. Cutting
    // must not turn a wrong value into a valid one.
    EXPECT_EQ(q->error, "line 4: format must be rgba8 or rgba16f");
    release(q);
}

TEST(PfxBuiltins, BloomIsEightPassesFromA1361ByteText) {
    const char* text = pfx_builtin_preset("bloom");
    ASSERT_NE(text, nullptr);
    // The exact length pins the built-in text, so an edit to the bloom preset must change this
    // number too.
    EXPECT_EQ(std::strlen(text), 1361u);
    Parsed* p = parse(text);
    ASSERT_EQ(p->ok, 1) << p->error;
    const PostEffectPreset& pr = p->preset;
    ASSERT_EQ(pr.pass_count, 8);
    EXPECT_EQ(pr.uses_mask, 1);
    // The order matters, since a pass can read only the source, the mask and passes before it.
    const char* names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(pr.passes[i].name, names[i]);
    EXPECT_EQ(pr.passes[0].inputs[0].source, PFX_SOURCE_DOWN);
    EXPECT_FLOAT_EQ(pr.passes[0].scale, 0.25f);
    EXPECT_EQ(pr.passes[0].format, 1);
    EXPECT_EQ(pr.passes[0].generated, 1);
    // Pass 6 is v3, so this reads the second value of its first uniform.
    EXPECT_FLOAT_EQ(pr.passes[6].uniforms[0].values[1], 3.0f);
    EXPECT_EQ(pr.passes[7].blend, 1);
    EXPECT_EQ(pr.passes[7].generated, 0);
    release(p);
    for (const char* name : {"fxaa", "fxaa_hq"}) {
        Parsed* f = parse(pfx_builtin_preset(name));
        ASSERT_EQ(f->ok, 1) << name << ": " << f->error;
        EXPECT_EQ(f->preset.pass_count, 1);
        // strcmp gives 0 for fxaa, so that preset must carry 0 in its first uniform value and
        // fxaa_hq must carry 1. The two names share this one check.
        EXPECT_FLOAT_EQ(f->preset.passes[0].uniforms[0].values[0], std::strcmp(name, "fxaa") ? 1.0f : 0.0f);
        release(f);
    }
    // An unknown name gives null and no message, so a caller has to test the pointer before
    // parsing.
    EXPECT_EQ(pfx_builtin_preset("crt"), nullptr);
}

class PfxFiles : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("pfx_files_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_ / name;
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps line ends and byte counts exact, which the size limit tests depend on.
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a parser opens it.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::filesystem::path dir_;
};

TEST_F(PfxFiles, ShadersAreFoundBesideThePreset) {
    write("fx/invert.glsl", "void main(){ o = vec4(1.0); }\n");
    // The preset gives a bare file name, so it loads only if the name is joined to the preset's
    // own directory fx and not to the working directory.
    const std::string path = write("fx/one.pfx", "pfx 1\npass inv\n  shader invert.glsl\n  input u_tex source\n");
    PostEffectPreset p{};
    char error[256] = "";
    ASSERT_EQ(pfx_load_file(path.c_str(), &p, error, sizeof error), 1) << error;
    EXPECT_STREQ(p.passes[0].shader, "void main(){ o = vec4(1.0); }\n");
    // A preset loaded from a file is named by its path, cut to 31 characters like the other names.
    EXPECT_EQ(std::string(p.name), path.substr(0, 31));
    // The same preset variable is filled again below, so what it owns has to be freed first.
    pfx_free_preset(&p);
    // An absolute path and a built-in shader in a user preset.
    const std::string abs = (dir_ / "fx/invert.glsl").string();
    // User presets may mix both kinds of shader; the built-in-only loader would refuse the first
    // pass.
    write("two.pfx", "pfx 1\npass a\nshader " + abs + "\npass b\nshader builtin:fxaa\n");
    ASSERT_EQ(pfx_load_file((dir_ / "two.pfx").c_str(), &p, error, sizeof error), 1) << error;
    EXPECT_EQ(p.pass_count, 2);
    pfx_free_preset(&p);
}

TEST_F(PfxFiles, FileFailures) {
    PostEffectPreset p{};
    char error[256] = "";
    const std::string missing = (dir_ / "none.pfx").string();
    EXPECT_EQ(pfx_load_file(missing.c_str(), &p, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "cannot open '" + missing + "'");

    // One byte above the limit. The filler makes the file a single long comment, so nothing but
    // its size can be the reason given here.
    const std::string big = write("big.pfx", std::string((size_t)PFX_MAX_FILE_BYTES + 1, '#'));
    EXPECT_EQ(pfx_load_file(big.c_str(), &p, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "'" + big + "' too large");
    // Exactly 1 MiB is read (and fails only for what it says).
    const std::string edge = write("edge.pfx", std::string((size_t)PFX_MAX_FILE_BYTES, '#'));
    EXPECT_EQ(pfx_load_file(edge.c_str(), &p, error, sizeof error), 0);
    EXPECT_STREQ(error, "line 1: empty preset");

    const std::string gone = write("gone.pfx", "pfx 1\npass a\nshader missing.glsl\n");
    EXPECT_EQ(pfx_load_file(gone.c_str(), &p, error, sizeof error), 0);
    // The loader's own message comes back behind the parser's line number, and it shows the joined
    // path, not the bare name in the preset.
    EXPECT_EQ(std::string(error), "line 3: cannot open '" + (dir_ / "missing.glsl").string() + "'");
    EXPECT_EQ(p.pass_count, 0);
}

TEST_F(PfxFiles, APathThatDoesNotFitFailsInsteadOfBeingCut) {
    // A preset in a directory 1,017 characters deep names "abcdefghij":
    // "<dir>/abcdefghij" does not fit 1,024 bytes, and cut to 1,023
    // characters it would name "<dir>/abcde", which exists.
    std::filesystem::path deep = dir_;
    while (deep.string().size() < 1017) {
        // Space is left for the separator that the append adds. Parts stay at 200 characters or
        // less because file systems commonly limit one name to 255 bytes.
        const size_t room = 1017 - deep.string().size() - 1;
        deep /= std::string(std::min<size_t>(room, 200), 'd');
    }
    // The case depends on this exact length: 1017 + 1 + 5 = 1023, so a cut path would end just
    // after abcde. One character more or less and the decoy file would no longer be hit.
    ASSERT_EQ(deep.string().size(), 1017u);
    std::filesystem::create_directories(deep);
    // This decoy is a loadable shader, so a shortened path would make the parse succeed and the
    // test fail.
    std::ofstream(deep / "abcde") << "void main(){}\n";
    // The preset's own path is 1017 + 6 = 1023 characters and fits 1,024 bytes with its
    // terminator, so the failure comes from the shader path alone.
    std::ofstream(deep / "p.pfx") << "pfx 1\npass a\nshader abcdefghij\n";
    PostEffectPreset p{};
    char error[256] = "";
    EXPECT_EQ(pfx_load_file((deep / "p.pfx").c_str(), &p, error, sizeof error), 0);
    EXPECT_STREQ(error, "line 3: shader path too long: 'abcdefghij'");
    // A preset path itself longer than the buffer.
    const std::string too_long(1100, 'p');
    // The length is checked before the file is opened, otherwise the message would be that it
    // cannot be opened.
    EXPECT_EQ(pfx_load_file(too_long.c_str(), &p, error, sizeof error), 0);
    EXPECT_STREQ(error, "path too long");
}

TEST(PfxParse, ABuiltInPresetRefusesFileShaders) {
    char message[160];
    // Without the builtin: prefix even the name of an existing built-in counts as a file. The
    // loader's message has no line number; the parser puts that in front.
    EXPECT_EQ(pfx_builtin_shader_loader("blur", "", message, sizeof message), nullptr);
    EXPECT_STREQ(message, "built-in presets take built-in shaders only: 'blur'");
    // The prefix is handled before the base directory matters, so a directory that does not exist
    // does no harm.
    char* s = pfx_file_shader_loader("builtin:blur", "/nowhere", message, sizeof message);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, pfx_builtin_shader("blur"));
    // The loader returns a separate copy allocated with malloc, which the caller owns and must
    // give to free, not delete.
    std::free(s);
}

}  // namespace
