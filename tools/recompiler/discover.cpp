/*
 * Finds the code reachable from the seeds in two passes and cuts it into functions and blocks.
 * Walker goes first over the whole image and fills the shared Program with decoded instructions,
 * entries and jump tables. FunctionBuilder then reads that Program once per decoded entry and
 * follows the same edges, stopping at other entries. The passes cannot be interleaved, because a
 * call found late may turn an address in the middle of one function into the start of another.
 */
#include "tools/recompiler/discover.h"

#include <algorithm>

#include <fmt/format.h>

#include "tools/recompiler/jump_table.h"

namespace recomp {
namespace {

// Bad ends the current path while the run goes on; Error means the message is set and the whole
// run stops.
enum class Fetch { Ok, Bad, Error };

// Reachability over the whole image: decodes every instruction on a path,
// collects the call targets as function entries and the jump tables.
class Walker {
public:
    Walker(const CodeImage& image, const DiscoverOptions& options, Program& program, std::string* error)
        : image_(image), options_(options), program_(program), error_(error) {}

    // Each seed becomes a function entry. Its origin is queued as 0, which reject() reads as "a
    // seed" when it words a message.
    bool run(const std::vector<u32>& seeds) {
        for (u32 seed : seeds) {
            u32 canonical;
            if (!image_canonical(image_, seed, &canonical) || (seed & 3)) {
                *error_ = fmt::format("seed 0x{:08X} lies outside {}", seed, image_extent(image_));
                if (seed & 3) *error_ = fmt::format("seed 0x{:08X} is not word-aligned", seed);
                return false;
            }
            program_.entries.insert(canonical);
            work_.push_back({canonical, 0});
        }
        while (!work_.empty()) {
            // Copied, not referenced, because pop_back destroys the item.
            const auto [start, from] = work_.back();
            work_.pop_back();
            if (!walk(start, from)) return false;
        }
        return true;
    }

private:
    struct Item {
        u32 pc, from;
    };

    // Returns the instruction at pc, decoding it on first use. An address is in insns or in bad,
    // not in both, so a refused instruction stays refused when another path reaches it. Running
    // off the image is an error even when not strict.
    Fetch fetch(u32 pc, u32 from, Insn* out) {
        if (auto it = program_.insns.find(pc); it != program_.insns.end()) {
            *out = it->second;
            return Fetch::Ok;
        }
        if (program_.bad.count(pc)) return Fetch::Bad;
        u32 word;
        if (!image_word(image_, pc, &word)) {
            *error_ = fmt::format("code at 0x{:08X} runs on past the end of the image to 0x{:08X} ({})", from, pc,
                                  image_extent(image_));
            return Fetch::Error;
        }
        const Insn d = decode(word);
        if (d.op == Op::Invalid) return reject(pc, from, fmt::format("undecodable word 0x{:08X} ({})", word, d.invalid_reason));
        program_.insns[pc] = d;
        *out = d;
        return Fetch::Ok;
    }

    // Strict: the error. Otherwise the instruction at `mark` is left out
    // and the code that reaches it leaves for the runtime there.
    Fetch reject(u32 pc, u32 from, const std::string& what, u32 mark = ~0u) {
        // slot() passes a mark that differs from pc: the message then names the delay slot while
        // the transfer before it is dropped.
        if (mark == ~0u) mark = pc;
        const std::string where = from ? fmt::format(", reached from 0x{:08X}", from) : std::string(", a seed");
        if (options_.strict) {
            *error_ = fmt::format("{} at 0x{:08X}{}", what, pc, where);
            return Fetch::Error;
        }
        program_.warnings.push_back(fmt::format("{} at 0x{:08X}{}: left to the runtime", what, pc, where));
        // A transfer refused for its slot was already recorded by fetch(), so it must be taken out
        // again or FunctionBuilder would still find it.
        program_.insns.erase(mark);
        program_.bad.insert(mark);
        return Fetch::Bad;
    }

    // Queues a static target that lies in the image; others are left to
    // the dispatcher at run time.
    void target(u32 t, u32 from) {
        u32 canonical;
        if (image_canonical(image_, t, &canonical) && !(t & 3)) work_.push_back({canonical, from});
    }

    bool in_image(u32 pc) {
        u32 canonical, word;
        return image_canonical(image_, pc, &canonical) && canonical == pc && image_word(image_, pc, &word);
    }

    // The instruction's delay slot: decoded, and not itself a transfer.
    Fetch slot(u32 pc) {
        // fetch() records the slot's instruction but does not mark it walked, so a branch straight
        // to the slot is still followed from there.
        Insn s;
        const Fetch r = fetch(pc + 4, pc, &s);
        if (r == Fetch::Bad) return reject(pc, pc, "transfer with an undecodable delay slot", pc);
        if (r != Fetch::Ok) return r;
        if (!has_delay_slot(s)) return Fetch::Ok;
        // The transfer itself is refused; the slot may be reached on its own.
        const Insn outer = program_.insns[pc];
        return reject(pc + 4, pc, fmt::format("{} in the delay slot of the {}", op_name(s.op), op_name(outer.op)), pc);
    }

    // Follows one path until it ends, queueing the side paths. False only on an error; a path cut
    // short by a refused instruction returns true.
    bool walk(u32 start, u32 from) {
        u32 prev = from;
        for (u32 pc = start;; prev = pc, pc += 4) {
            // Whatever follows a walked address has been or is being followed, so stopping here
            // loses nothing and makes loops terminate.
            if (!walked_.insert(pc).second) return true;
            Insn d;
            const Fetch r = fetch(pc, prev, &d);
            if (r != Fetch::Ok) return r == Fetch::Bad;
            if (!has_delay_slot(d)) {
                if (d.flow == Flow::Trap) return true;
                continue;
            }
            // Checked before any target is used, so a refused transfer adds no entry, queued path
            // or jump table.
            const Fetch s = slot(pc);
            if (s != Fetch::Ok) return s == Fetch::Bad;
            switch (d.flow) {
            case Flow::Branch:
                target(branch_target(d, pc), pc);
                if (branch_always(d)) return true;
                break;
            // The target does not become an entry: code that two functions jump to is built into
            // both, unless a call or seed also names it.
            case Flow::Jump: target(branch_target(d, pc), pc); return true;
            case Flow::Call: {
                u32 canonical;
                const u32 t = branch_target(d, pc);
                if (image_canonical(image_, t, &canonical) && !(t & 3)) {
                    program_.entries.insert(canonical);
                    work_.push_back({canonical, pc});
                }
                break;
            }
            case Flow::JumpReg:
                // Register 31 holds the return address, so a jump through it counts as a return
                // and no table is sought.
                if (d.rs != 31) jump_table(pc);
                return true;
            default: break;   // CallReg
            }
            // Runs on after the delay slot (a return point after a call).
            if (!in_image(pc + 8)) return true;
            prev = pc + 4;
            // Skips the slot together with the loop's own step: a branch at 0x80010000 continues
            // at 0x80010008.
            pc += 4;
        }
    }

    void jump_table(u32 pc) {
        std::vector<u32> targets;
        bool from_memory = false;
        if (!find_jump_table(image_, pc, &targets, &from_memory)) {
            if (from_memory)
                program_.warnings.push_back(fmt::format(
                    "register jump at 0x{:08X} through a loaded address: no jump table recognised, the dispatcher "
                    "resolves it",
                    pc));
            return;
        }
        // Queued before the move below empties the vector.
        for (u32 t : targets) work_.push_back({t, pc});
        program_.jump_tables[pc] = std::move(targets);
    }

    const CodeImage& image_;
    const DiscoverOptions& options_;
    Program& program_;
    std::string* error_;
    std::vector<Item> work_;
    std::set<u32> walked_;
};

// The blocks of one function: everything reachable from its entry without
// entering another function.
class FunctionBuilder {
public:
    FunctionBuilder(const CodeImage& image, const Program& program, u32 entry)
        : image_(image), program_(program), entry_(entry) {}

    // Blocks are measured only after all walks are done, since a leader found late splits a block
    // that seemed longer. The sets supply the ascending order that Function promises.
    Function build() {
        leaders_.insert(entry_);
        work_.push_back(entry_);
        while (!work_.empty()) {
            const u32 pc = work_.back();
            work_.pop_back();
            walk(pc);
        }
        Function f;
        f.entry = entry_;
        f.code.assign(code_.begin(), code_.end());
        f.resume_points.assign(resume_.begin(), resume_.end());
        for (u32 leader : leaders_) f.blocks.push_back({leader, block_length(leader)});
        return f;
    }

private:
    // The function's own entry is excluded, so a loop back to it stays an internal branch.
    bool other_entry(u32 pc) const { return pc != entry_ && program_.entries.count(pc); }
    const Insn* insn(u32 pc) const {
        auto it = program_.insns.find(pc);
        return it == program_.insns.end() ? nullptr : &it->second;
    }

    // Adds a branch target as a block of this function. A target given through another segment is
    // not joined, even though the walker decoded its canonical address.
    void internal_target(u32 t) {
        u32 canonical;
        if ((t & 3) || !image_canonical(image_, t, &canonical) || canonical != t || other_entry(t)) return;
        if (!insn(t)) return;   // undecodable: the block leaves for it
        leaders_.insert(t);
        work_.push_back(t);
    }

    void walk(u32 start) {
        for (u32 pc = start;; pc += 4) {
            if (other_entry(pc) || !walked_.insert(pc).second) return;
            const Insn* d = insn(pc);
            if (!d) return;
            code_.insert(pc);
            if (!has_delay_slot(*d)) {
                if (d->flow == Flow::Trap) return;
                continue;
            }
            // The walker keeps a transfer only if its slot decoded, so pc + 4 has an instruction.
            // It belongs to this function even when it is also another's entry.
            code_.insert(pc + 4);
            switch (d->flow) {
            case Flow::Branch:
                internal_target(branch_target(*d, pc));
                if (branch_always(*d)) return;
                break;
            case Flow::Jump: internal_target(branch_target(*d, pc)); return;
            case Flow::JumpReg:
                if (auto it = program_.jump_tables.find(pc); it != program_.jump_tables.end())
                    for (u32 t : it->second) internal_target(t);
                return;
            default: break;   // Call, CallReg: the return point is a resume point
            }
            const u32 next = pc + 8;
            // No resume point is made when the return address is undecoded or starts another
            // function.
            if (!insn(next) || other_entry(next)) return;
            leaders_.insert(next);
            if (d->flow == Flow::Call || d->flow == Flow::CallReg) resume_.insert(next);
            pc += 4;
        }
    }

    // Instructions from a leader to its block's end: a transfer and its
    // delay slot, a trap, the next leader, another function or an
    // undecodable word.
    u32 block_length(u32 leader) const {
        u32 n = 0;
        for (u32 pc = leader;; pc += 4) {
            const Insn* d = insn(pc);
            if (!d) return n;
            ++n;
            // The slot is counted even if it is a leader itself, and then lies in two blocks. An
            // addiu, a beq and its slot give 3.
            if (has_delay_slot(*d)) return n + 1;
            if (d->flow == Flow::Trap) return n;
            const u32 next = pc + 4;
            if (leaders_.count(next) || other_entry(next) || !code_.count(next)) return n;
        }
    }

    const CodeImage& image_;
    const Program& program_;
    const u32 entry_;
    std::set<u32> leaders_, walked_, code_, resume_;
    std::vector<u32> work_;
};

}  // namespace

bool discover(const CodeImage& image, const std::vector<u32>& seeds, const DiscoverOptions& options, Program* out,
              std::string* error) {
    // Built in a local, so *out is untouched on failure.
    Program program;
    Walker walker(image, options, program, error);
    if (!walker.run(seeds)) return false;
    for (u32 entry : program.entries) {
        // It stays in entries, so other functions still stop at it.
        if (!program.insns.count(entry)) continue;   // undecodable entry: a missing target
        Function f = FunctionBuilder(image, program, entry).build();
        // Matched by canonical entry address; another segment's form of it would not be found.
        f.exc_return = options.exc_return.count(entry) != 0;
        program.functions.push_back(std::move(f));
    }
    *out = std::move(program);
    return true;
}

// Binary search on the entry, relying on the ascending order of functions. An address in the
// middle of a function gives nullptr, and the pointer is valid only while that vector is
// unchanged.
const Function* find_function(const Program& program, u32 entry) {
    auto it = std::lower_bound(program.functions.begin(), program.functions.end(), entry,
                               [](const Function& f, u32 e) { return f.entry < e; });
    return it != program.functions.end() && it->entry == entry ? &*it : nullptr;
}

}  // namespace recomp
