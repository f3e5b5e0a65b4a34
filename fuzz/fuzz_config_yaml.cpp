// A texture pack's config.yaml: the line reader with its options, comments,
// quotes and alias block. Whatever the text, the messages stay cut and
// every alias that became an entry carries a valid name.
#include "fuzz/fuzz_support.h"
#include "hd_textures/packs/yaml_config.h"
#include "hd_textures/packs/yaml_pack.h"

#include <filesystem>
#include <string_view>

int fuzz_config_yaml(const uint8_t* data, size_t size) {
    if (size > 1048576) return 0;   // a larger file is never read
    static const std::string replacements = [] {
        std::filesystem::create_directories(fuzz_temp_dir() + "replacements");
        fuzz_write_file("replacements/a.png", nullptr, 0);   // a target aliases may name
        return fuzz_temp_dir() + "replacements";
    }();
    YamlTexturePack pack;
    pack.replacements_dir = replacements;
    read_yaml_pack_config(&pack, std::string_view(reinterpret_cast<const char*>(data), size));
    // One message past the cut, of at most a line plus its prefix.
    if (pack.messages.size() > 2047 + 2 + 4096 + 64) fuzz_fail("config.yaml messages grew past their cut");
    for (const ReplacementEntry& e : pack.entries)
        if (!validate_texture_name(e.name)) fuzz_fail("an alias entry carries an invalid name");
    return 0;
}
