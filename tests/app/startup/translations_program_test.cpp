// Translation patches on the default game, end to end: a translations
// folder beside the program with one file, made here from the game's own
// disc files, that renames the title ("CORVANE DEMO" -> "Bonjour" in
// French) and recolours the cube's texture where the game uploads it. In
// French both show in the frame; in Japanese the game keeps its own.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

const char k_frames[] = "CORVANE_EXIT_AFTER_FRAMES=200";

std::string hex_of(const std::vector<unsigned char>& bytes) {
    static const char k_digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += k_digits[b >> 4];
        out += k_digits[b & 15];
    }
    return out;
}

// The disc's texture (64 x 64 15-bit texels, low byte first) and a copy
// with red and blue swapped.
bool texture_pair(std::string* texels, std::string* recoloured) {
    std::ifstream in(fs::path(CORVANE_BINARY_DIR) / "demo" / "disc" / "TEX.BIN", std::ios::binary);
    std::vector<unsigned char> tex((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (tex.size() != 64 * 64 * 2) return false;
    std::vector<unsigned char> swapped(tex.size());
    for (size_t i = 0; i < tex.size(); i += 2) {
        const unsigned p = tex[i] | tex[i + 1] << 8;
        const unsigned q = (p & 0x83E0) | (p & 0x1F) << 10 | (p >> 10 & 0x1F);
        swapped[i] = (unsigned char)q;
        swapped[i + 1] = (unsigned char)(q >> 8);
    }
    *texels = hex_of(tex);
    *recoloured = hex_of(swapped);
    return swapped != tex;
}

// The exit line's checksum; empty when the run did not reach it.
std::string vram_crc(const std::string& out) {
    const std::string mark = "corvane: exit after frame 200: vram_crc32=";
    const size_t at = out.find(mark);
    return at == std::string::npos ? std::string() : out.substr(at + mark.size(), 8);
}

// The title bytes of the game's save on a card image (after "SC" and two
// bytes), empty when there is none.
std::string card_title(const fs::path& card) {
    std::ifstream in(card, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t block = 1; block < 16 && (block + 1) * 8192 <= image.size(); ++block)
        if (image.compare(block * 8192, 2, "SC") == 0) return image.substr(block * 8192 + 4, 13);
    return std::string();
}

class Translations : public default_game::DefaultGameFolder {
  protected:
    ::ProgramRun headless(const std::string& cards, const std::vector<std::string>& extra_env,
                          std::vector<std::string> args = {}) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", k_frames};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        args.insert(args.end(), {"--headless", "--memcard-dir", (dir_ / cards).string()});
        return run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }
    void write_translation(const std::string& text) {
        fs::create_directories(dir_ / "translations");
        std::ofstream(dir_ / "translations" / "demo.toml") << text;
    }
    std::string summary(const char* lang, int entries, int vram, const char* apply) const {
        return "[xlate] loaded " + std::to_string(entries) + " entries + 0 glyph-labels + " + std::to_string(vram) +
               " vram-patches + 0 msg-inplace from 1 file(s) in " + (dir_ / "translations").string() + " (lang=" + lang +
               " apply=" + apply + ")\n";
    }
};

}  // namespace

TEST_F(Translations, FrenchRenamesTheTitleAndRecoloursTheCubeJapaneseKeepsTheGame) {
    std::string texels, recoloured;
    ASSERT_TRUE(texture_pair(&texels, &recoloured)) << "the build's TEX.BIN";
    const ::ProgramRun stock = headless("cards-stock", {});
    ASSERT_EQ(stock.exit_code, 0) << stock.out << stock.err;
    const std::string stock_crc = vram_crc(stock.out);
    ASSERT_FALSE(stock_crc.empty()) << stock.out;
    EXPECT_EQ(stock.err.find("[xlate]"), std::string::npos) << "no folder, no line";
    EXPECT_EQ(card_title(dir_ / "cards-stock" / "card1.mcd"), std::string("CORVANE DEMO\0", 13));

    const std::vector<unsigned char> title = {'C', 'O', 'R', 'V', 'A', 'N', 'E', ' ', 'D', 'E', 'M', 'O'};
    write_translation("[[entry]]\nsrc_hex = \"" + hex_of(title) + "\"\nfr = \"Bonjour\"\n\n[[vram_patch]]\nx = 640\ny = 0\n"
                      "w = 64\nh = 64\nsrc_hex = \"" + texels + "\"\nfr_hex = \"" + recoloured + "\"\n");

    const ::ProgramRun fr = headless("cards-fr", {"PSX_LANG=fr"});
    ASSERT_EQ(fr.exit_code, 0) << fr.out << fr.err;
    EXPECT_NE(fr.err.find(summary("fr", 1, 1, "on")), std::string::npos) << fr.err;
    const std::string fr_crc = vram_crc(fr.out);
    ASSERT_FALSE(fr_crc.empty()) << fr.out;
    EXPECT_NE(fr_crc, stock_crc);
    // The game copies its title into the save through a call too: the card
    // shows the full-width codes of "Bonjour" (cut to the title's 13 bytes).
    EXPECT_EQ(card_title(dir_ / "cards-fr" / "card1.mcd"),
              std::string("\x82\x61\x82\x8F\x82\x8E\x82\x8A\x82\x8F\x82\x95\x82", 13));

    const ::ProgramRun jp = headless("cards-jp", {"PSX_LANG=jp"});
    ASSERT_EQ(jp.exit_code, 0) << jp.out << jp.err;
    EXPECT_NE(jp.err.find(summary("jp", 0, 0, "off")), std::string::npos) << jp.err;
    EXPECT_EQ(vram_crc(jp.out), stock_crc);
}

TEST_F(Translations, AnElementThatIsNoTableEndsStartUp) {
    write_translation("entry = [5]\n");
    const std::string game = (dir_ / "demo" / "game.toml").string();
    const ::ProgramRun r = headless("cards", {"PSX_LANG=fr"}, {"--game", game});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("corvane: failed to load --game " + game + ": "), std::string::npos) << r.err;
    EXPECT_EQ(vram_crc(r.out), "");
}
