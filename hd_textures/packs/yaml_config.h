// The config.yaml reader of the config.yaml texture pack. Not YAML: one
// "Key: value" option a line, a top-level "Aliases:" block of nested
// "name: path" lines (a path may sit on the next line after "|", "|-", ">"
// or ">-"), '#' comments. Every problem becomes a pack message.
#pragma once
#include <string>
#include <string_view>

struct YamlTexturePack;

// Spaces, tabs, CR and LF cut from both ends.
std::string_view yaml_trim(std::string_view text);
// A value: trimmed; the text between matching outer quotes taken literally;
// otherwise cut before the first " #".
std::string yaml_scalar(std::string_view text);

// Reads the whole text of a config.yaml (at most 1 MiB) into the pack's
// options and aliases; aliases resolve against pack->replacements_dir.
void read_yaml_pack_config(YamlTexturePack* pack, std::string_view text);
