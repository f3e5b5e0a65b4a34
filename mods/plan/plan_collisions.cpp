// The checks over the whole plan, each over what the one before left:
// derived discs, plug-in ids, writes, overlays. Earlier entries always win;
// exact duplicates go silently, every other collision is reported once,
// against the first accepted entry it meets, and the loser is dropped.
#include <algorithm>
#include <map>

#include "mods/plan/plan_internal.h"

namespace CorvaneV4 {

namespace {
// Accepted entries of one target by first byte, so an entry is compared
// only with those whose range can overlap its own.
class RangeIndex {
  public:
    // `longest_` only grows; overlapping() relies on it being at least the length of every entry.
    void add(u64 start, u64 length, size_t index) {
        starts_.emplace(start, Entry{start + length, index});
        longest_ = std::max(longest_, length);
    }
    // Indices of entries overlapping [start, end), in the order they were
    // accepted.
    std::vector<size_t> overlapping(u64 start, u64 end) const {
        std::vector<size_t> out;
        // An entry starting before `start - longest_` ends before `start`, so the scan can begin
        // there. With a longest entry of 16 bytes, a query at 0x100 scans from 0xF0; an entry of
        // 16 bytes at 0xF0 ends at 0x100 and the `end > start` test leaves it out.
        const u64 from = start > longest_ ? start - longest_ : 0;
        for (auto it = starts_.lower_bound(from); it != starts_.end() && it->first < end; ++it)
            if (it->second.end > start) out.push_back(it->second.index);
        // The map yields entries by position; sorting the indices restores acceptance order, which
        // decides the entry a collision is reported against.
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    struct Entry {
        u64 end;
        size_t index;
    };
    std::multimap<u64, Entry> starts_;
    u64 longest_ = 0;
};

// A run of bytes an entry writes.
struct Span {
    // `bytes` points into the write or overlay it was made from, so a span must not be used after
    // that entry is changed or destroyed.
    u64 start;
    const u8* bytes;
    u64 size;
};

// The bytes a write really changes, as absolute positions: one span for a full replacement, one
// per field for a sparse write. Bytes that are only guarded are not included.
std::vector<Span> written(const PlanWrite& w) {
    if (w.fields.empty()) return {{w.address, w.replacement.data(), w.replacement.size()}};
    std::vector<Span> spans;
    spans.reserve(w.fields.size());
    for (const PlanWriteField& f : w.fields) spans.push_back({w.address + f.offset, f.bytes.data(), f.bytes.size()});
    return spans;
}

// The lowest position where both spans hold a byte and the bytes (or,
// when given, the guards under them) differ.
bool first_difference(const Span& a, const Span& b, u64& at, const PlanWrite* ga = nullptr,
                      const PlanWrite* gb = nullptr) {
    // For spans that do not meet, `hi` is not above `lo` and the loop never runs. For [0x10, 0x14)
    // and [0x12, 0x18) it compares 0x12 and 0x13, starting with a.bytes[2] against b.bytes[0].
    const u64 lo = std::max(a.start, b.start), hi = std::min(a.start + a.size, b.start + b.size);
    for (u64 p = lo; p < hi; ++p) {
        // Indexing the guards by `p` is valid because well_formed() has confirmed that the written
        // bytes lie inside the guard.
        const bool guards_differ = ga && gb && ga->expected[p - ga->address] != gb->expected[p - gb->address];
        if (guards_differ || a.bytes[p - a.start] != b.bytes[p - b.start]) {
            at = p;
            return true;
        }
    }
    return false;
}

bool first_difference(const std::vector<Span>& a, const std::vector<Span>& b, u64& at, const PlanWrite* ga = nullptr,
                      const PlanWrite* gb = nullptr) {
    // Both lists are sorted and disjoint: pairs come in position order.
    for (const Span& x : a)
        for (const Span& y : b)
            if (first_difference(x, y, at, ga, gb)) return true;
    return false;
}

// Later code indexes guards and fields without bounds checks, so check_writes() must apply this
// test before a write is compared or indexed.
bool well_formed(const PlanWrite& w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replacement.size() == w.expected.size();
    if (!w.replacement.empty()) return false;
    u64 end = 0;
    for (const PlanWriteField& f : w.fields) {
        // `end` is where the previous field stopped, so this one test enforces both ascending
        // order and no overlap.
        if (f.bytes.empty() || f.offset < end) return false;
        // Subtracting after the offset test avoids an overflowing sum. With an 8-byte guard, a
        // 3-byte field at offset 6 is refused, since only 2 bytes are left.
        if (f.offset > w.expected.size() || w.expected.size() - f.offset < f.bytes.size()) return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Neither owner nor target is compared: the same write from another package still counts as a
// duplicate, and candidates come from the index of one target.
bool same_write(const PlanWrite& a, const PlanWrite& b) {
    if (a.address != b.address || a.expected != b.expected || a.replacement != b.replacement) return false;
    if (a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// Records one collision as both an error and a conflict with the same message, such as "a/f
// collides at disc_user:0x10-0x11 with b/g". Loser and winner are separate types because an
// overlay can lose to a write.
template <class Loser, class Winner>
void collide(ModPlan& plan, const Loser& loser, const char* what, const std::string& location, const Winner& winner) {
    std::string message = loser.package_id + "/" + loser.feature_id + what + location + " with " + winner.package_id +
                          "/" + winner.feature_id;
    plan.errors.push_back(message);
    plan.conflicts.push_back({std::move(message), location, loser.package_id, loser.feature_id, winner.package_id,
                              winner.feature_id});
}

// Unlike the other checks this one drops nothing: all the providers stay in the plan and one error
// names them in plan order.
void check_derived_discs(ModPlan& plan) {
    if (plan.derived_discs.size() < 2) return;
    std::string message = "more than one derived-disc provider is active: ";
    for (size_t i = 0; i < plan.derived_discs.size(); ++i)
        message += (i ? ", " : "") + plan.derived_discs[i].package_id;
    plan.errors.push_back(std::move(message));
}

void check_plugins(ModPlan& plan) {
    std::vector<ActivePlugin> accepted;
    for (ActivePlugin& p : plan.plugins) {
        const auto other = std::find_if(accepted.begin(), accepted.end(),
                                        [&](const ActivePlugin& a) { return a.plugin_id == p.plugin_id; });
        if (other == accepted.end()) {
            // Only an accepted plug-in is moved from; the branch below still needs the ids in `p`
            // for its message.
            accepted.push_back(std::move(p));
        } else if (other->package_id != p.package_id || other->feature_id != p.feature_id) {
            // A repeat from the same package and feature is left out without an error.
            collide(plan, p, " collides at ", "plugin:" + p.plugin_id, *other);
        }
    }
    plan.plugins = std::move(accepted);
}

// Whether `w` may join the accepted writes; reports its collision if not.
bool write_fits(ModPlan& plan, const std::vector<PlanWrite>& accepted, const RangeIndex& index, const PlanWrite& w) {
    const std::vector<Span> mine = written(w);
    // Candidates are found by guard range, not by written bytes, so two sparse writes with
    // separate fields are still checked for agreeing guards.
    for (size_t i : index.overlapping(w.address, w.address + w.expected.size())) {
        const PlanWrite& a = accepted[i];
        if (same_write(w, a)) return false;
        const u64 lo = std::max(w.address, a.address);
        const u64 hi = std::min(w.address + w.expected.size(), a.address + a.expected.size());
        // Both guards describe the same original bytes, so if they differ at any shared position,
        // at most one of the writes could ever match.
        for (u64 p = lo; p < hi; ++p)
            if (w.expected[p - w.address] != a.expected[p - a.address]) {
                collide(plan, w, " has an incompatible guard at ", mod_describe_byte_range(w.target, p), a);
                return false;
            }
        u64 at = 0;
        // The guards agree by now, so only the written bytes decide. Overlapping writes that put
        // the same bytes in the shared range are both kept.
        if (first_difference(mine, written(a), at, &w, &a)) {
            collide(plan, w, " collides at ", mod_describe_byte_range(w.target, at), a);
            return false;
        }
    }
    return true;
}

void check_writes(ModPlan& plan, std::map<u32, RangeIndex>& written_index) {
    std::vector<PlanWrite> accepted;
    std::map<u32, RangeIndex> guards;
    for (PlanWrite& w : plan.writes) {
        if (!well_formed(w)) {
            plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        // Positions are offsets within one target, so each target has its own index.
        RangeIndex& index = guards[w.target];
        if (!write_fits(plan, accepted, index, w)) continue;
        // `accepted.size()` is the index this write is about to get, so both indexes must be
        // filled before the push; the move would also empty the vectors being measured.
        index.add(w.address, w.expected.size(), accepted.size());
        for (const Span& s : written(w)) written_index[w.target].add(s.start, s.size, accepted.size());
        accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

// Tests an overlay against the accepted writes first and then against earlier overlays. `writes`
// is null when no accepted write has the same target.
bool overlay_fits(ModPlan& plan, const std::vector<PlanOverlay>& accepted, const RangeIndex* writes,
                  const RangeIndex& overlays, const PlanOverlay& o) {
    const Span mine{o.offset, o.bytes.data(), o.bytes.size()};
    const u64 end = o.offset + o.bytes.size();
    u64 at = 0;
    if (writes) {
        // A value no real index can have, so the first candidate is never skipped. Comparing with
        // just the previous index is enough because overlapping() returns sorted indices, which
        // puts repeats side by side.
        size_t last = ~size_t(0);
        for (size_t i : writes->overlapping(o.offset, end)) {
            if (i == last) continue;  // a sparse write is indexed once per field
            last = i;
            const PlanWrite& w = plan.writes[i];
            // Only written bytes count here; an overlay may cover bytes that a write merely
            // guards.
            if (first_difference({mine}, written(w), at)) {
                collide(plan, o, " collides at ", mod_describe_byte_range(o.target, at), w);
                return false;
            }
        }
    }
    for (size_t i : overlays.overlapping(o.offset, end)) {
        const PlanOverlay& p = accepted[i];
        // A duplicate must also expect the same stock digest. Overlays with equal bytes but
        // different expectations are both kept, so neither expectation is lost.
        if (p.offset == o.offset && p.bytes == o.bytes && p.expected_sha256 == o.expected_sha256) return false;
        if (first_difference(mine, Span{p.offset, p.bytes.data(), p.bytes.size()}, at)) {
            collide(plan, o, " collides at ", mod_describe_byte_range(o.target, at), p);
            return false;
        }
    }
    return true;
}

// The indices in `written_index` refer to positions in `plan.writes` as check_writes() left it, so
// that list must not be reordered or trimmed in between.
void check_overlays(ModPlan& plan, const std::map<u32, RangeIndex>& written_index) {
    std::vector<PlanOverlay> accepted;
    std::map<u32, RangeIndex> ranges;
    for (PlanOverlay& o : plan.overlays) {
        const auto writes = written_index.find(o.target);
        RangeIndex& index = ranges[o.target];
        if (!overlay_fits(plan, accepted, writes == written_index.end() ? nullptr : &writes->second, index, o)) continue;
        index.add(o.offset, o.bytes.size(), accepted.size());
        accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}
}  // namespace

std::string mod_describe_byte_range(u32 target, u64 position) {
    char text[64];
    // The end is exclusive, so position 0x10 prints as 0x10-0x11.
    std::snprintf(text, sizeof text, "%s:0x%llx-0x%llx", mod_plan_target_name(target),
                  static_cast<unsigned long long>(position), static_cast<unsigned long long>(position + 1));
    return text;
}

// Writes must come before overlays: check_writes() fills the index that overlays are tested
// against, and a write it dropped can no longer reject an overlay.
void plan_check_collisions(ModPlan& plan) {
    check_derived_discs(plan);
    check_plugins(plan);
    std::map<u32, RangeIndex> written_index;
    check_writes(plan, written_index);
    check_overlays(plan, written_index);
}

}  // namespace CorvaneV4
