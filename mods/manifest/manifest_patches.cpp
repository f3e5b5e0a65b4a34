// [[patch]] of a manifest: guarded byte replacements in the main executable
// or the disc image, literal, driven by an integer option, or sparse; their
// conditions and integer comparison.
#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// Reads each patch table into a ModPatch whose guard, the expected bytes, limits everything the
// patch writes. read_patch settles feature, target, location and guard first, because the three
// forms of replacement are checked against them. A literal must equal the guard in length; a
// driven value or a sparse field must fit inside it. check_bounds then only has to place the guard
// itself in the address space or in one disc sector. Options that supply a number must be integer
// options of the patch's own feature, so options are read before patches.
constexpr u64 k_address_space = u64(1) << 32;

// Whether `width` bytes at `offset` lie inside a guard of `length` bytes.
bool fits(s64 offset, u64 width, size_t length) { return width <= length && u64(offset) <= length - width; }

// Whether the option's values plus the addend stay within 0 and the
// encoding's largest value.
bool range_fits(const ModOption& o, s64 addend, i32 encoding) {
    // The sums are checked because min and max are arbitrary s64 values. Testing only low for a
    // negative is enough: read_integer_option ensures min <= max, so high is not negative either
    // and its cast keeps the value. Range 0 to 250 with addend 10 gives 10 to 260, too much for a
    // largest value of 255.
    s64 low = 0, high = 0;
    if (__builtin_add_overflow(o.min, addend, &low) || __builtin_add_overflow(o.max, addend, &high)) return false;
    return low >= 0 && u64(high) <= mod_encoding_max(encoding);
}

void read_target(ManifestTable t, ModPatch& patch) {
    const std::string target = manifest_required_text(t, "target");
    // Only main_exe gives its location as "address"; the disc targets use "offset". "disc" is
    // accepted as another name for disc_raw.
    const char* key = "offset";
    if (target == "main_exe") {
        patch.target = MOD_TARGET_MAIN_EXE;
        key = "address";
    } else if (target == "disc_raw" || target == "disc") {
        patch.target = MOD_TARGET_DISC_RAW;
    } else if (target == "disc_user") {
        patch.target = MOD_TARGET_DISC_USER;
    } else {
        manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    const s64 location = manifest_required_integer(t, key);
    if (location < 0)
        manifest_fail(patch.target == MOD_TARGET_MAIN_EXE ? "patch address is negative" : "patch offset is negative");
    patch.location = u64(location);
}

// Needs target, location and expected already set by read_patch, since the value is fitted into
// that guard.
void read_replace_from(ManifestTable t, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 2) manifest_fail("replace_from requires format_version 2");
    const ManifestTable from = manifest_closed_subtable(
        t, "replace_from", {"option", "offset", "addend", "encoding", "omit_when_default"}, "replace_from");
    patch.from_option = manifest_required_text(from, "option");
    const std::string encoding = manifest_required_text(from, "encoding");
    patch.from_offset = manifest_integer_or(from, "offset", 0);
    patch.addend = manifest_integer_or(from, "addend", 0);
    patch.omit_when_default = manifest_bool_or(from, "omit_when_default", false);
    if (patch.from_offset < 0) manifest_fail("replace_from offset must not be negative");
    i32 number = 0;
    if (!mod_parse_encoding(encoding, number)) manifest_fail("replace_from encoding is unsupported");
    patch.encoding = u32(number);
    if ((number == MOD_ENCODING_MIPS_LUI_ORI_U32 || patch.omit_when_default) && p.format_version < 3)
        manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = manifest_integer_option(p, patch.feature, patch.from_option);
    if (!o) manifest_fail("replace_from must reference a same-feature integer option");
    // The offset counts from the start of the guard. With a guard of 8 bytes and a value 4 bytes
    // wide, offsets 0 to 4 pass and 5 fails.
    if (!fits(patch.from_offset, mod_encoding_width(number), patch.expected.size()))
        manifest_fail("replace_from value exceeds expected byte range");
    if (!range_fits(*o, patch.addend, number)) manifest_fail("replace_from option range/addend does not fit encoding");
    // The rest concerns only the typed instruction pair: two instructions of 4 bytes each, hence 8
    // bytes of guard on a 4-byte boundary. The size test must stay ahead of mod_is_linked_lui_ori,
    // which is given a bare pointer and no length.
    if (number != MOD_ENCODING_MIPS_LUI_ORI_U32) return;
    if (patch.target != MOD_TARGET_MAIN_EXE || patch.expected.size() != 8 || patch.addend != 0 || patch.from_offset != 0 ||
        patch.location % 4 != 0)
        manifest_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                      "zero without an addend");
    if (!mod_is_linked_lui_ori(patch.expected.data()))
        manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// The bytes of the guard a field writes: a LUI/ORI field only the two
// immediate halves.
struct Span {
    // Half-open, so spans that merely touch, such as 0 to 2 and 2 to 4, do not overlap in
    // read_fields.
    u64 begin, end;
};
void add_spans(const ModPatchField& f, std::vector<Span>& out) {
    const u64 at = u64(f.offset);
    if (f.option.empty()) {
        out.push_back({at, at + f.literal.size()});
    } else if (f.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32) {
        // Bytes 2, 3, 6 and 7 of the pair stay free, so another field of the same patch may write
        // them.
        out.push_back({at, at + 2});
        out.push_back({at + 4, at + 6});
    } else {
        out.push_back({at, at + mod_encoding_width(i32(f.encoding))});
    }
}

ModPatchField read_field(ManifestTable t, const ModPackage& p, const ModPatch& patch) {
    manifest_check_keys(t, {"encoding", "replace", "offset", "option", "addend"}, "sparse patch field");
    ModPatchField f;
    f.offset = manifest_integer_or(t, "offset", 0);
    if (f.offset < 0) manifest_fail("sparse patch field offset must not be negative");
    const bool replace = manifest_has(t, "replace"), option = manifest_has(t, "option");
    const bool encoding = manifest_has(t, "encoding"), addend = manifest_has(t, "addend");
    const bool dynamic = option || encoding || addend;
    // A literal with any dynamic key fails, and so does a field with neither. An addend alone
    // counts as dynamic here and is refused by the next test, which wants both option and
    // encoding.
    if (replace ? dynamic : !dynamic)
        manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
    if (!replace && (!option || !encoding)) manifest_fail("sparse dynamic field requires option and encoding");
    u64 width = 0;
    if (replace) {
        if (!mod_parse_hex_bytes(manifest_required_text(t, "replace"), f.literal) || f.literal.empty())
            manifest_fail("sparse patch literal field must be non-empty hex");
        width = f.literal.size();
    } else {
        f.option = manifest_required_text(t, "option");
        const std::string name = manifest_required_text(t, "encoding");
        f.addend = manifest_integer_or(t, "addend", 0);
        i32 number = 0;
        if (!mod_parse_encoding(name, number)) manifest_fail("sparse dynamic field encoding is unsupported");
        f.encoding = u32(number);
        const ModOption* o = manifest_integer_option(p, patch.feature, f.option);
        if (!o) manifest_fail("sparse dynamic field must reference a same-feature integer option");
        if (!range_fits(*o, f.addend, number)) manifest_fail("sparse dynamic field option range/addend does not fit encoding");
        // The order of the tests matters: fits proves that 8 bytes exist at the offset before
        // mod_is_linked_lui_ori reads through the pointer. Alignment is judged on the sum, so
        // location 4098 with field offset 2 gives 4100 and passes.
        if (number == MOD_ENCODING_MIPS_LUI_ORI_U32 &&
            (f.addend != 0 || patch.target != MOD_TARGET_MAIN_EXE || (patch.location + u64(f.offset)) % 4 != 0 ||
             !fits(f.offset, 8, patch.expected.size()) || !mod_is_linked_lui_ori(patch.expected.data() + f.offset)))
            manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        width = mod_encoding_width(number);
    }
    if (!fits(f.offset, width, patch.expected.size())) manifest_fail("sparse patch field exceeds expected guard");
    return f;
}

void read_fields(ManifestTable t, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) manifest_fail("sparse patch fields require format_version 4");
    const std::vector<ManifestTable> fields = manifest_table_array(t, "fields");
    if (fields.empty()) manifest_fail("sparse patch fields must not be empty");
    // Holds the spans of all earlier fields. A field is compared with them before its own are
    // added, so fields may come in any order in the manifest, but no two may write the same byte.
    std::vector<Span> taken;
    for (ManifestTable element : fields) {
        ModPatchField f = read_field(element, p, patch);
        std::vector<Span> spans;
        add_spans(f, spans);
        for (const Span& s : spans)
            for (const Span& earlier : taken)
                if (s.begin < earlier.end && earlier.begin < s.end) manifest_fail("sparse patch fields overlap");
        taken.insert(taken.end(), spans.begin(), spans.end());
        patch.fields.push_back(std::move(f));
    }
}

void check_bounds(const ModPatch& patch) {
    const u64 length = patch.expected.size();
    if (patch.target == MOD_TARGET_MAIN_EXE) {
        // The first test keeps the subtraction from wrapping. Location 4294967292 leaves room for
        // 4 bytes, and a fifth is refused.
        if (patch.location >= k_address_space || length > k_address_space - patch.location)
            manifest_fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const u64 sector = patch.target == MOD_TARGET_DISC_RAW ? 2352 : 2048;
    // A sector counts 2352 bytes raw and 2048 as user data. At disc_user location 4090 the patch
    // starts at byte 2042 of its sector, so 6 bytes fit and 7 do not.
    if (patch.location % sector + length > sector) manifest_fail("disc patch may not cross a sector boundary");
    if (patch.location / sector >= k_address_space) manifest_fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(ManifestTable t, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) manifest_fail("when_integer requires format_version 4");
    const ManifestTable when = manifest_closed_subtable(t, "when_integer", {"op", "value", "option"}, "when_integer");
    patch.has_when_integer = true;
    patch.when_integer_option = manifest_required_text(when, "option");
    const std::string op = manifest_required_text(when, "op");
    static constexpr std::string_view k_ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    i32 number = -1;
    // The index in k_ops becomes the stored operator number and is compared with MOD_OP_EQ and
    // MOD_OP_NE below, so the order of the texts must match those constants. The bound 6 is the
    // length of the array.
    for (i32 i = 0; i < 6; ++i)
        if (op == k_ops[i]) number = i;
    if (number < 0) manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_op = number;
    patch.when_integer_value = manifest_required_integer(when, "value");
    const ModOption* o = manifest_integer_option(p, patch.feature, patch.when_integer_option);
    if (!o) manifest_fail("when_integer must reference a same-feature integer option");
    const s64 value = patch.when_integer_value;
    if (value < o->min || value > o->max) manifest_fail("when_integer value is outside option bounds");
    // An ordering test can use any value within the bounds, but equality needs one the option can
    // take. For 0 to 10 in steps of 5, "lt" 7 is accepted and "eq" 7 is refused.
    if ((number == MOD_OP_EQ || number == MOD_OP_NE) && !mod_integer_on_grid(value, o->min, o->max, o->step))
        manifest_fail("when_integer equality value is not selectable");
}

ModPatch read_patch(ManifestTable t, const ModPackage& p) {
    ModPatch patch;
    patch.feature = manifest_owning_feature(t, p);
    if (!mod_find_feature(p.features, patch.feature)) manifest_fail("patch references unknown feature");
    read_target(t, patch);
    if (!mod_parse_hex_bytes(manifest_required_text(t, "expected"), patch.expected) || patch.expected.empty())
        manifest_fail("patch expected must be non-empty hex");
    const bool literal = manifest_has(t, "replace"), driven = manifest_has(t, "replace_from");
    const bool sparse = manifest_has(t, "fields");
    // Adding the flags counts the forms present: none gives 0 and two give 2, and both are
    // refused.
    if (int(literal) + int(driven) + int(sparse) != 1)
        manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (literal) {
        if (!mod_parse_hex_bytes(manifest_required_text(t, "replace"), patch.replace) ||
            patch.replace.size() != patch.expected.size())
            manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (driven) {
        read_replace_from(t, p, patch);
    } else {
        read_fields(t, p, patch);
    }
    check_bounds(patch);
    // Defaults to the number of patches already read, so patches without the key are numbered by
    // their place in the manifest.
    patch.order = manifest_integer_or(t, "order", s64(p.patches.size()));
    mod_read_conditions(t, p.options, patch.feature, patch.conditions, "patch");
    if (!patch.conditions.empty()) {
        patch.when_option = patch.conditions.begin()->first;
        patch.when_value = patch.conditions.begin()->second;
    }
    if (manifest_has(t, "when_integer")) read_when_integer(t, p, patch);
    return patch;
}
}  // namespace

void manifest_read_patches(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "patch")) return;
    for (ManifestTable t : manifest_table_array(root, "patch")) package.patches.push_back(read_patch(t, package));
}

}  // namespace CorvaneV4
