// The requirement check over 100 packages in 25 chains of four: each
// chain's last package (by id) has a feature on by default that needs the
// third's, which needs the second's, which needs the first's, so every
// chain takes one implicit activation per link, each found in a later pass
// than the one before (the needed packages sort first). Every package has
// 6 features, 12 options and a selection entry. Aim: under 5 ms. The
// reference, timed right after it in every iteration, is the same check of
// the same catalogue and selection with the requirements taken out: one
// pass that only copies the selection and looks every package up.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_ratio.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_requirements.h"

using namespace CorvaneV4;

namespace {
constexpr int k_chains = 25;
constexpr int k_depth = 4;  // packages per chain: three requirement links

std::string package_id(int chain, int link) {
    return "chain" + std::to_string(chain / 10) + std::to_string(chain % 10) + ".link" + std::to_string(link);
}

ModPackage package(int chain, int link, bool with_requirements) {
    ModPackage p;
    p.id = package_id(chain, link);
    p.version = "1.0.0";
    p.name = p.id;
    for (int f = 0; f < 6; ++f) {
        ModFeature feature;
        feature.id = "feature" + std::to_string(f);
        feature.name = "Feature";
        feature.default_enabled = link == k_depth - 1 && f == 0;
        p.features.push_back(feature);
        for (int o = 0; o < 2; ++o) {
            ModOption option;
            option.feature = feature.id;
            option.id = "value" + std::to_string(o);
            option.type = MOD_OPTION_INTEGER;
            option.default_value = "1";
            p.options.push_back(option);
        }
    }
    // feature0 needs feature1 of its own package, with a value.
    ModConstraint c;
    c.feature = "feature0";
    c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
    c.requires_feature = "feature1";
    c.requires_option = "value0";
    c.requires_value = "2";
    p.constraints.push_back(c);
    if (with_requirements && link > 0) {
        ModRequirement r;
        r.feature = "feature0";
        r.package = package_id(chain, link - 1);
        r.version = ">=1.0.0";
        r.requires_feature = "feature0";
        p.requirements.push_back(r);
    }
    return p;
}

ModPackageManager manager(bool with_requirements) {
    ModPackageManager m;
    for (int chain = 0; chain < k_chains; ++chain) {
        for (int link = 0; link < k_depth; ++link) {
            ModPackage p = package(chain, link, with_requirements);
            ModSelection& s = m.selections[p.id];
            s.features["feature5"].values = {{"value0", "3"}, {"value1", "4"}};
            m.catalog[p.id][p.version] = std::move(p);
        }
    }
    return m;
}
}  // namespace

static void BM_CheckSelectionRatio(benchmark::State& state) {
    const ModPackageManager chained = manager(true), plain = manager(false);
    BenchBest best;
    size_t activated = 0;
    for (auto _ : state) {
        std::vector<ModImplicitActivation> activations;
        std::vector<ModRequirementFailure> failures;
        const double t0 = bench_thread_seconds();
        const ModSelections effective = chained.check_selection(&activations, &failures, nullptr);
        const double t1 = bench_thread_seconds();
        const ModSelections reference = plain.check_selection(nullptr, nullptr, nullptr);
        const double t2 = bench_thread_seconds();
        benchmark::DoNotOptimize(effective.size() + reference.size());
        if (!failures.empty() || activations.size() != size_t(k_chains * (k_depth - 1))) {
            state.SkipWithError(failures.empty() ? "activations missing" : failures[0].message.c_str());
            break;
        }
        activated = activations.size();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["activations"] = double(activated);
    state.counters["check_ms"] = best.subject * 1e3;
    state.counters["one_pass_ms"] = best.reference * 1e3;
    state.counters["check_per_one_pass"] = best.ratio();
}
BENCHMARK(BM_CheckSelectionRatio)->Unit(benchmark::kMillisecond);
