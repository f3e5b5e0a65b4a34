// The audio pump against SDL's dummy driver with the device left paused
// (so nothing consumes what the pump delivers): the 2,048-frame cap, the
// flush, master volume and fade-in, discard mode and the host modes, the
// legacy queue's back-up and underrun rules, the pull callback, the run
// without a device, and start-up's registrations.
#include "disc_audio/audio/audio_pump.h"

#include <SDL.h>

#include "app/host/host_audio.h"
#include "app/options/run_options.h"
#include "core/time/vblank.h"
#include "disc_audio/audio/audio_host.h"
#include "platform/env.h"
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

void set_volume(i32 v) { audio_set_master_volume(v); }

// CD audio of a ramp through the SPU at full CD volume: every output frame
// differs from its neighbours, so the frames a pump moved can be named.
void spu_with_frames(u32 n) {
    // The reset makes each call start from the same SPU state, so the same n gives the same frames
    // again.
    reset();
    wr(SPUCNT, ENABLE | CD_ON);
    wr(CD_VOL_L, 0x7FFF);
    wr(CD_VOL_R, 0x7FFF);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x3FFF);
    std::vector<u32> cd(n);
    for (u32 i = 0; i < n; ++i) {
        // The left channel climbs by 7 per frame and stays between 1,000 and 20,999, inside 16
        // bits and never zero. The right channel is its negative, so swapped channels would show.
        const s16 l = (s16)(1000 + (i * 7) % 20000), r = (s16)-l;
        // Left takes the low half of the word and right the high half; the casts keep each
        // sample's bits in its own half.
        cd[i] = (u16)l | (u32)(u16)r << 16;
    }
    // The CD frames must be queued before the run, since the SPU mixes them in while it makes its
    // n output frames.
    cdaudio_push_frames(cd.data(), (i32)n);
    run(n);
}

// Gives the samples a pump should find after spu_with_frames(n). It drains the SPU, so a test has
// to make the frames again before it pumps.
std::vector<s16> spu_reference(u32 n) {
    spu_with_frames(n);
    return drain();
}

// The pump, the device, the SPU and the environment are shared by the whole process, so both
// set-up and tear-down put them back to a known state.
class AudioPump : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL chooses its driver when the audio subsystem starts, so the variable has to be set
        // before that call.
        env_set("SDL_AUDIODRIVER", "dummy");
        env_unset("CORVANE_AUDIO_LEGACY");
        audio_reread_legacy_setting();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        audio_pump_reset();
        set_volume(100);
        reset();
    }
    void TearDown() override {
        // Streams are closed before the subsystem that owns the device is shut down.
        audio_close_stream();   // a device the test opened itself
        host_audio_stop();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        env_unset("CORVANE_AUDIO_LEGACY");
        // The legacy setting is cached, so changing the variable has no effect until it is read
        // again.
        audio_reread_legacy_setting();
        audio_pump_reset();
        set_volume(100);
        spu_reset();
        clock_fixture_reset();
    }

    // A paused device; on the pull path the resampler behind it.
    static void open(bool legacy) {
        if (legacy) env_set("CORVANE_AUDIO_LEGACY", "1");
        audio_reread_legacy_setting();
        ASSERT_EQ(audio_is_legacy_path(), legacy);
        // The legacy path opens at the SPU's own rate with no callback and is fed by queueing. The
        // pull path opens at 48,000 Hz and gets its samples through the callback.
        AudioStreamRequest spec{legacy ? 44100 : 48000, AUDIO_FORMAT_S16LE, 2, 1024, !legacy,
                                legacy ? nullptr : audio_pull_callback, nullptr};
        AudioObtainedSpec got{};
        ASSERT_NE(audio_open_stream(&spec, &got), 0u) << SDL_GetError();
        EXPECT_EQ(got.frequency, spec.frequency);
        if (legacy) return;
        ResamplerConfig c;
        audio_resampler_default_config(&c);
        c.input_rate = 44100;
        ASSERT_EQ(audio_resampler_init(audio_output_resampler(), &c), RESAMPLER_OK);
        // Set last, because the callback gives silence until this flag is up and must not read a
        // resampler that is still being initialised.
        audio_set_resampler_ready(true);
    }

    static ResamplerState& ring() { return *audio_output_resampler(); }
    // Written frame w of the resampler ring, back in 16 bits.
    static s16 ring_sample(u64 w, int ch) {
        // The ring holds two floats per frame, and multiplying by 32,768 brings them back to
        // 16-bit units. Frame w can be read only while the ring has not yet written over it.
        return (s16)std::lround(ring().ring[(w % ring().capacity) * 2 + ch] * 32768.0f);
    }
};

TEST_F(AudioPump, MovesTheNewest2048Frames) {
    open(false);
    const std::vector<s16> ref = spu_reference(5000);
    spu_with_frames(5000);
    audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u) << "the oldest 2,952 are dropped";
    ASSERT_EQ(ring().write, 2048u);
    // 5,000 made less 2,048 moved leaves 2,952 dropped, so ring frame 0 is SPU frame 2,952, whose
    // left sample is ref[5904].
    for (u32 w = 0; w < 2048; ++w) {
        ASSERT_EQ(ring_sample(w, 0), ref[2 * (2952 + w)]) << w;
        ASSERT_EQ(ring_sample(w, 1), ref[2 * (2952 + w) + 1]) << w;
    }
    AudioMeterSnapshot m;
    audio_snapshot_meters(&m);
    EXPECT_GE(m.events_by_kind[AUDIO_TRACE_PUMP], 1u);
}

TEST_F(AudioPump, MasterVolume) {
    open(false);
    const std::vector<s16> ref = spu_reference(500);
    struct Case {
        i32 volume;
        float gain;
    };
    // The ring is not emptied between cases, so w keeps counting: the third case begins at ring
    // frame 1,000. The SPU is reset each time, so one reference serves all five.
    u64 w = 0;
    // Volumes outside 0 to 100 are clamped, so 150 acts as 100 and -5 as 0. At 37 the product is
    // cut toward zero, not rounded: a sample of 1,010 gives 373.7 and is stored as 373.
    for (const Case& c : {Case{100, 1.0f}, Case{0, 0.0f}, Case{37, 0.37f}, Case{150, 1.0f}, Case{-5, 0.0f}}) {
        set_volume(c.volume);
        spu_with_frames(500);
        audio_pump(0);
        for (u32 i = 0; i < 500; ++i, ++w)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(ring_sample(w, ch), (s16)(s32)(ref[2 * i + ch] * c.gain)) << c.volume << " frame " << i;
    }
}

TEST_F(AudioPump, FadeInRunsAcrossPumps) {
    open(false);
    const std::vector<s16> ref = spu_reference(3000);
    spu_with_frames(3000);
    audio_set_fade_in_frames(AUDIO_FADE_IN_FRAMES);
    audio_pump(0);   // 2,048 of the 3,000: drops the first 952
    EXPECT_EQ(ring_sample(0, 0), 0) << "starts from silence";
    // The gain of fade frame k is k / 1,764, so frame 882 is at half level. The ramp counts
    // delivered frames, not the 952 that were dropped.
    for (u32 k : {1u, 441u, 882u, 1763u}) {
        const double want = ref[2 * (952 + k)] * (double)k / AUDIO_FADE_IN_FRAMES;
        EXPECT_NEAR(ring_sample(k, 0), want, 1.5) << k;
    }
    // From frame 1,764 on the gain is exactly one, so the samples must match without a tolerance.
    for (u32 k = 1764; k < 2048; ++k) ASSERT_EQ(ring_sample(k, 0), ref[2 * (952 + k)]) << k;

    // A fade longer than one pump carries on in the next.
    const std::vector<s16> second = spu_reference(1000);
    // Arms the fade again. The first pump uses up 1,000 of its 1,764 frames, and the second has to
    // start at that gain, not at silence.
    audio_set_fade_in_frames(AUDIO_FADE_IN_FRAMES);
    spu_with_frames(1000);
    audio_pump(0);
    spu_with_frames(1000);
    audio_pump(0);
    const u64 base = 2048 + 1000;   // the second pump's frames
    // Frame 500 of the second pump is fade frame 1,500, still on the ramp; frame 800 is fade frame
    // 1,800, past its end.
    EXPECT_NEAR(ring_sample(base + 500, 0), second[2 * 500] * 1500.0 / AUDIO_FADE_IN_FRAMES, 1.5);
    EXPECT_EQ(ring_sample(base + 800, 0), second[2 * 800]) << "done after 1,764 frames";
}

TEST_F(AudioPump, FlushDropsWhatWasMadeBeforeIt) {
    open(false);
    spu_with_frames(3000);
    audio_request_flush();
    audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(ring().write, 0u) << "nothing reaches the device";
    // New frames made after the flush must go through, which shows that the request was used up by
    // the pump before.
    run(100);
    audio_pump(0);
    EXPECT_EQ(ring().write, 100u) << "one flush per request";
}

TEST_F(AudioPump, DiscardModeAndTheHostModes) {
    open(false);
    spu_with_frames(700);
    audio_pump(0x0101);
    EXPECT_EQ(spu_output_available(), 0u);
    // Discarded frames are counted, and the count runs on: these 700 and the 300 made in turbo
    // mode below give 1,000.
    EXPECT_EQ(audio_discarded_frames(), 700u);
    EXPECT_EQ(ring().write, 0u);
    EXPECT_FALSE(audio_pause_query(768, 1, 0));

    audio_set_host_mode(AUDIO_HOST_TURBO);
    run(300);
    audio_host_hook();
    EXPECT_EQ(audio_discarded_frames(), 1000u) << "the turbo sink discards";
    EXPECT_FALSE(audio_pause_query(768, 1, 0));

    audio_set_host_mode(AUDIO_HOST_PUMP_OWNS);
    EXPECT_TRUE(audio_pause_query(768, 1, 0)) << "the frame pump handles the audio itself";
    // Guest time moves on by 50 samples without running the SPU. While the frame pump owns the
    // audio the hook leaves them alone, and back in normal mode the hook makes and delivers
    // exactly those 50.
    cycle_counter += 50 * SPU_SAMPLE_PERIOD;
    audio_host_hook();
    EXPECT_EQ(audio_discarded_frames(), 1000u);
    EXPECT_EQ(ring().write, 0u);

    audio_set_host_mode(AUDIO_HOST_NORMAL);
    audio_host_hook();
    EXPECT_EQ(ring().write, 50u);
}

TEST_F(AudioPump, WithoutADeviceTheSpuStillDrains) {
    // No test device is opened here, and 5,000 frames is more than one pump may move, so the
    // excess must go as well.
    spu_with_frames(5000);
    audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    run(1000);
    audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(AudioPump, LegacyQueueBacksUpAndRunsDry) {
    open(true);
    spu_with_frames(2048);
    audio_pump(0);
    EXPECT_EQ(audio_get_queued_bytes(), 2048u * 4);
    // A frame is 4 bytes, so each pump adds 8,192 bytes. Before the fifth pump the queue holds
    // 8,192 frames, about 186 ms, and still takes more; after it there are 10,240, about 232 ms,
    // so the sixth pump is refused.
    for (int i = 0; i < 4; ++i) {
        run(2048);
        audio_pump(0);
    }
    EXPECT_EQ(audio_get_queued_bytes(), 5u * 8192) << "above 200 ms now";
    run(2048);
    audio_pump(0);
    EXPECT_EQ(audio_get_queued_bytes(), 5u * 8192) << "a backed-up queue takes nothing";
    EXPECT_EQ(spu_output_available(), 0u) << "the frames are dropped, not kept";
    AudioMeterSnapshot m;
    audio_snapshot_meters(&m);
    EXPECT_EQ(m.events_by_kind[AUDIO_TRACE_BACKUP], 1u);

    // Emptying the device's queue behind the pump's back imitates playback running dry. The next
    // pump counts one underrun and still queues its 100 frames, which are 400 bytes.
    audio_clear_stream();
    EXPECT_EQ(audio_legacy_underruns(), 0u);
    run(100);
    audio_pump(0);
    EXPECT_EQ(audio_legacy_underruns(), 1u) << "an empty queue after frames were queued";
    EXPECT_EQ(audio_get_queued_bytes(), 400u);

    // The flush takes both the 400 bytes already queued and the 100 frames made after the request
    // but before the pump.
    audio_request_flush();
    run(100);
    audio_pump(0);
    EXPECT_EQ(audio_get_queued_bytes(), 0u) << "a flush drops what the device has queued";
}

TEST_F(AudioPump, LegacySwitch) {
    struct Case {
        const char* value;   // null: unset
        bool legacy;
    };
    // In these cases an unset or empty value, or one that starts with 0, means off. Other text
    // turns the path on, even the word "false".
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"0yes", false},
                          Case{"1", true}, Case{"yes", true}, Case{"false", true}}) {
        if (c.value) env_set("CORVANE_AUDIO_LEGACY", c.value);
        else env_unset("CORVANE_AUDIO_LEGACY");
        audio_reread_legacy_setting();
        EXPECT_EQ(audio_is_legacy_path(), c.legacy) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(AudioPump, PullCallback) {
    // The buffer has room for 512 whole frames and two bytes more. The 0xEE fill would show up
    // wherever the callback left a byte unwritten.
    std::vector<u8> buf(4 * 512 + 2, 0xEE);
    audio_pull_callback(nullptr, buf.data(), (i32)buf.size());
    EXPECT_EQ(buf, std::vector<u8>(buf.size(), 0)) << "silence before the resampler is ready";
    open(false);
    // The refused open returns 0 and must leave the first stream open.
    AudioStreamRequest again{48000, AUDIO_FORMAT_S16LE, 2, 1024, 0, nullptr, nullptr};
    EXPECT_EQ(audio_open_stream(&again, nullptr), 0u) << "one device per process";
    EXPECT_TRUE(audio_stream_is_open());
    // A constant level comes out of the resampler unchanged whatever the ratio of the rates, so
    // the expected sample is known exactly.
    std::vector<s16> dc(2 * 9000, 12000);
    audio_resampler_write(&ring(), dc.data(), 9000);   // primes it
    audio_reset_meters();
    std::fill(buf.begin(), buf.end(), 0xEE);
    audio_pull_callback(nullptr, buf.data(), (i32)buf.size());
    s16 last;
    std::memcpy(&last, &buf[4 * 511], 2);
    EXPECT_EQ(last, 12000);
    EXPECT_EQ(buf[4 * 512], 0) << "a part frame is silence";
    AudioMeterSnapshot m;
    audio_snapshot_meters(&m);
    // Only whole frames are metered, so the two spare bytes add nothing to the 512.
    EXPECT_EQ(m.meter[AUDIO_METER_HOST].frames, 512u);
    EXPECT_EQ(m.meter[AUDIO_METER_HOST].peak, 12000u);
}

TEST_F(AudioPump, MetersOfTheSpuAndItsInputs) {
    audio_reset_meters();
    spu_with_frames(1000);
    AudioMeterSnapshot m;
    audio_snapshot_meters(&m);
    EXPECT_EQ(m.meter[AUDIO_METER_CD].frames, 1000u);
    EXPECT_EQ(m.meter[AUDIO_METER_CD].nonzero_frames, 1000u);
    EXPECT_EQ(m.meter[AUDIO_METER_SPU].frames, 1000u);
    EXPECT_GT(m.meter[AUDIO_METER_SPU].loud_frames, 900u);
    EXPECT_EQ(m.meter[AUDIO_METER_VOICES].frames, 1000u);
    // The voices' meter counts frames even when they are silent, so its frame count alone does not
    // show that a voice is playing.
    EXPECT_EQ(m.meter[AUDIO_METER_VOICES].nonzero_frames, 0u) << "no voice plays";
    audio_reset_meters();
    audio_snapshot_meters(&m);
    EXPECT_EQ(m.meter[AUDIO_METER_SPU].frames, 0u);
}

TEST_F(AudioPump, StartUpWithoutADeviceRegistersTheHooks) {
    wr(SPUCNT, ENABLE | IRQ_ON);
    EXPECT_EQ(clock_cycles_to_spu_sample(), CLOCK_NO_EVENT) << "no hook yet";
    // Time passes here without the SPU being run, so registering has to make these 900 samples
    // before it can drain them.
    cycle_counter += 900 * SPU_SAMPLE_PERIOD;
    host_audio_register();   // what every run does, headless ones too
    EXPECT_EQ(spu_output_available(), 0u) << "the first pump caught up and drained";
    EXPECT_NE(clock_cycles_to_spu_sample(), CLOCK_NO_EVENT) << "sample events drive the pump";
    cycle_counter += 3 * SPU_SAMPLE_PERIOD;
    const u64 before = clock_get_spu_sample_count();
    // Three sample periods have passed, yet one step adds one to the count, while the hook it
    // calls brings the SPU all the way up to the present cycle.
    clock_spu_sample_step();
    EXPECT_EQ(clock_get_spu_sample_count(), before + 1);
    EXPECT_EQ(g_spu.clock_last, cycle_counter) << "the hook caught the SPU up";
    audio_set_host_mode(AUDIO_HOST_PUMP_OWNS);
    run(10);
    EXPECT_EQ(spu_output_available(), 0u) << "the pause query withholds the samples";
}

TEST_F(AudioPump, StartUpOpensTheDeviceOnEitherPath) {
    RunOptions o;
    // The rate and buffer length differ from those the other tests here use, so finding them again
    // below shows that they came from the options.
    o.audio_frequency = 32000;
    o.audio_buffer_ms = 300;
    host_audio_start(o);
    ASSERT_TRUE(host_audio_stream_open());
    EXPECT_EQ(host_audio_device_rate(), 32000);
    EXPECT_TRUE(audio_resampler_ready());
    EXPECT_DOUBLE_EQ(audio_output_resampler()->config.output_rate, 32000);
    EXPECT_DOUBLE_EQ(audio_output_resampler()->config.target_ms, 300);
    host_audio_stop();
    EXPECT_FALSE(audio_resampler_ready());

    env_set("CORVANE_AUDIO_LEGACY", "1");
    audio_reread_legacy_setting();
    // The same options are passed again, but the 32,000 Hz in them is not used: this path has no
    // resampler to convert the SPU's 44,100 Hz frames.
    host_audio_start(o);
    ASSERT_TRUE(host_audio_stream_open());
    EXPECT_EQ(host_audio_device_rate(), 44100) << "the SPU's frames are declared at their own rate";
    EXPECT_FALSE(audio_resampler_ready());
}

}  // namespace
