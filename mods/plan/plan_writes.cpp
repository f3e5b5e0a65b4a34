// [[patch]] entries into guarded writes: literal bytes, an integer option
// encoded into a copy of the guard, or sparse fields of which only those
// that change a byte are kept.
#include <cstring>

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"
#include "mods/plan/plan_internal.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

namespace {
// An unknown operator gives false, so a patch with such a condition is not taken.
bool compare(s64 value, i32 op, s64 against) {
    switch (op) {
    case MOD_OP_EQ: return value == against;
    case MOD_OP_NE: return value != against;
    case MOD_OP_LT: return value < against;
    case MOD_OP_LE: return value <= against;
    case MOD_OP_GT: return value > against;
    case MOD_OP_GE: return value >= against;
    default: return false;
    }
}

// The feature, the conditions and the integer condition must all hold. With MOD_OP_GT and 3, an
// option value of 5 takes the patch and a value of 3 does not.
bool taken(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
    if (!mod_feature_enabled(package, selection, patch.feature)) return false;
    if (!mod_condition_holds(package, selection, patch.feature, patch.conditions)) return false;
    if (!patch.has_when_integer) return true;
    s64 value = 0;
    // A value that is not an integer simply does not meet the condition.
    if (!mod_parse_integer_text(mod_effective_option_value(package, selection, patch.feature, patch.when_integer_option),
                                value))
        return false;
    return compare(value, patch.when_integer_op, patch.when_integer_value);
}

// The option's value plus the addend, when it is an integer and the sum
// lies within the encoding's range.
bool encoded_value(const std::string& text, s64 addend, u32 encoding, u32& value) {
    s64 parsed = 0, sum = 0;
    // The sum is checked for 64-bit overflow before its range is tested. Text "10" with addend -1
    // gives 9; text "0" with the same addend gives -1 and is refused. The output value is written
    // only on success.
    if (!mod_parse_integer_text(text, parsed) || __builtin_add_overflow(parsed, addend, &sum)) return false;
    if (sum < 0 || u64(sum) > mod_encoding_max(i32(encoding))) return false;
    value = u32(sum);
    return true;
}

// Lowest byte first: 0x1234 with width 2 is stored as 34 12. The caller must make sure that at +
// width lies within the vector, and width must not exceed 4, since a shift by 32 bits is
// undefined.
void put_le(std::vector<u8>& bytes, u64 at, u32 value, u32 width) {
    for (u32 i = 0; i < width; ++i) bytes[at + i] = u8(value >> (8 * i));
}

std::vector<u8> le_bytes(u32 value, u32 width) {
    std::vector<u8> bytes(width);
    put_le(bytes, 0, value, width);
    return bytes;
}

// The whole replacement of a replace_from patch; false when the value
// cannot be encoded (or would not fit the guard).
bool encode_replacement(const ModPatch& patch, u32 value, std::vector<u8>& replacement) {
    // Starts from a copy of the guard, so the bytes around the encoded value are written back as
    // they were.
    replacement = patch.expected;
    const u64 size = replacement.size();
    // The value is split over two little-endian instruction words, whose immediates are their
    // first two bytes, at 0 and 4; hence the minimum of 6 bytes. 0x80123456 puts 12 80 at 0 and 56
    // 34 at 4. ORI does not sign-extend, so the upper half needs no correction. from_offset plays
    // no part in this case.
    if (patch.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32) {
        if (size < 6) return false;
        put_le(replacement, 0, value >> 16, 2);
        put_le(replacement, 4, value & 0xFFFF, 2);
        return true;
    }
    const u32 width = mod_encoding_width(i32(patch.encoding));
    // The order matters: the sign is tested before the cast, and the offset against the size
    // before the subtraction, which therefore cannot wrap. A guard of 4 bytes with offset 3 and
    // width 2 leaves 1 byte and is refused.
    if (width == 0 || patch.from_offset < 0 || u64(patch.from_offset) > size || size - u64(patch.from_offset) < width)
        return false;
    put_le(replacement, u64(patch.from_offset), value, width);
    return true;
}

std::string owner(const std::string& id, const ModPatch& patch) { return id + "/" + patch.feature; }

// Sparse fields: false after a message when an option field cannot be
// encoded; otherwise the pieces that change a guard byte, by offset.
bool sparse_fields(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                   std::vector<PlanWriteField>& fields, ModPlan& plan) {
    // Pieces are gathered apart from fields, so a failure halfway leaves the caller's list
    // untouched.
    std::vector<PlanWriteField> pieces;
    for (const ModPatchField& f : patch.fields) {
        const u64 at = u64(f.offset);
        if (f.option.empty()) {
            pieces.push_back({at, f.literal});
            continue;
        }
        u32 value = 0;
        if (!encoded_value(mod_effective_option_value(package, selection, patch.feature, f.option), f.addend,
                           f.encoding, value)) {
            plan.errors.push_back(owner(package.id, patch) + ": could not encode sparse field option " + f.option);
            return false;
        }
        // One option becomes two pieces here, four bytes apart, so the bytes between them are not
        // claimed, and either half can be dropped below if it changes nothing.
        if (f.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32) {
            pieces.push_back({at, le_bytes(value >> 16, 2)});
            pieces.push_back({at + 4, le_bytes(value & 0xFFFF, 2)});
        } else {
            pieces.push_back({at, le_bytes(value, mod_encoding_width(i32(f.encoding)))});
        }
    }
    const std::vector<u8>& guard = patch.expected;
    for (PlanWriteField& piece : pieces) {
        // Tested before memcmp so that the comparison stays within the guard; a piece that reaches
        // beyond it is kept uncompared. With guard 01 02 03, a piece 02 at offset 1 is dropped and
        // a piece 05 there is kept.
        const bool inside = piece.offset <= guard.size() && guard.size() - piece.offset >= piece.bytes.size();
        if (inside && std::memcmp(piece.bytes.data(), guard.data() + piece.offset, piece.bytes.size()) == 0) continue;
        fields.push_back(std::move(piece));
    }
    // Fields with equal offsets keep the order in which the patch lists them.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const PlanWriteField& a, const PlanWriteField& b) { return a.offset < b.offset; });
    return true;
}
}  // namespace

// Picks the patches first, then builds one write for each in their order. Fields take precedence
// over from_option, and literal bytes are used when neither is given.
void plan_add_writes(const ModPackage& package, const ModSelection& selection, ModPlan& plan) {
    std::vector<const ModPatch*> patches;
    for (const ModPatch& p : package.patches)
        if (taken(package, selection, p)) patches.push_back(&p);
    for (const ModPatch* p : plan_by_order(std::move(patches))) {
        PlanWrite w;
        w.target = u32(p->target);
        w.address = p->location;
        w.expected = p->expected;
        w.package_id = package.id;
        w.feature_id = p->feature;
        if (!p->fields.empty()) {
            // Either the encoding failed, with the message already added, or no piece changes a
            // byte. A write with empty fields must not go on, since the fingerprint would read it
            // as a whole replacement.
            if (!sparse_fields(package, selection, *p, w.fields, plan) || w.fields.empty()) continue;
        } else if (!p->from_option.empty()) {
            const std::string text = mod_effective_option_value(package, selection, p->feature, p->from_option);
            const ModOption* option = mod_find_option(package.options, p->feature, p->from_option);
            // Compares the text before anything is encoded, so a default that could not be encoded
            // gives no error here.
            if (p->omit_when_default && option && text == option->default_value) continue;
            u32 value = 0;
            if (!encoded_value(text, p->addend, p->encoding, value) || !encode_replacement(*p, value, w.replacement)) {
                plan.errors.push_back(owner(package.id, *p) + ": could not encode replace_from option " + p->from_option);
                continue;
            }
            // Without omit_when_default, a replacement equal to the guard is dropped. With it, a
            // value other than the default is kept even if it encodes to the guard's own bytes.
            if (!p->omit_when_default && w.replacement == w.expected) continue;
        } else {
            w.replacement = p->replace;
        }
        plan.writes.push_back(std::move(w));
    }
}

}  // namespace CorvaneV4
