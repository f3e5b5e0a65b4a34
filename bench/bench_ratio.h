// Figures that hold on a loaded machine: a benchmark times its subject and
// a reference in every iteration, one right after the other, and reports
// the fastest of each and their ratio. Load stretches both alike, so the
// ratio says more than either time alone.
#pragma once
#include <time.h>

#include <algorithm>

// The thread's CPU time in seconds: a loaded machine stretches the wall
// clock of a run far more than this.
inline double bench_thread_seconds(void) {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Wall-clock seconds, for work that other threads share.
inline double bench_wall_seconds(void) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The fastest time seen of each side.
struct BenchBest {
    double subject = 1e30, reference = 1e30;
    void note(double subject_seconds, double reference_seconds) {
        subject = std::min(subject, subject_seconds);
        reference = std::min(reference, reference_seconds);
    }
    // How many times the reference's time the subject takes.
    double ratio(void) const { return subject / reference; }
};
