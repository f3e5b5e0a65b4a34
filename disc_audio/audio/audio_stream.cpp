// The host audio device through SDL2: a callback device on the pull path,
// a queued device on the legacy path.
#include "disc_audio/audio/audio_stream.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>

namespace {

constexpr i32 PIECE_BYTES = 16384;   // the pull callback fills at most this much at once

SDL_AudioDeviceID s_device;
AudioPullCallback s_callback;
void* s_user;

// SDL's callback: the pull callback in pieces; silence once it is gone.
void SDLCALL audio_stream_adapter(void*, Uint8* stream, int len) {
    i32 done = 0;
    while (done < len && s_callback) {
        const i32 piece = std::min(len - done, PIECE_BYTES);
        s_callback(s_user, stream + done, piece);
        done += piece;
    }
    if (done < len) std::memset(stream + done, 0, (size_t)(len - done));
}

}  // namespace

u32 audio_open_stream(const AudioStreamRequest* spec, AudioObtainedSpec* obtained) {
    if (!spec || s_device) return 0;
    const bool pull = spec->pull && spec->callback;
    s_callback = pull ? spec->callback : nullptr;
    s_user = pull ? spec->userdata : nullptr;
    SDL_AudioSpec want{};
    want.freq = spec->frequency;
    want.format = (SDL_AudioFormat)spec->format;
    want.channels = spec->channels;
    want.samples = spec->samples;
    want.callback = pull ? audio_stream_adapter : nullptr;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our format and rate to the device's.
    s_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s_device) {
        s_callback = nullptr;
        s_user = nullptr;
        return 0;
    }
    if (obtained) *obtained = AudioObtainedSpec{spec->frequency, spec->format, spec->channels, spec->samples};
    return s_device;
}

i32 audio_resume_stream(i32) {
    if (!s_device) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return SDL_GetAudioDeviceStatus(s_device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void audio_close_stream(void) {
    if (s_device) SDL_CloseAudioDevice(s_device);   // the callback has stopped when this returns
    s_device = 0;
    s_callback = nullptr;
    s_user = nullptr;
}

void audio_clear_stream(void) {
    if (s_device) SDL_ClearQueuedAudio(s_device);
}

bool audio_stream_is_open(void) { return s_device != 0; }

u32 audio_get_queued_bytes(void) { return s_device ? SDL_GetQueuedAudioSize(s_device) : 0; }

int audio_put_samples(const void* data, u32 bytes) {
    if (!s_device || !data) return -1;
    return SDL_QueueAudio(s_device, data, bytes) == 0 ? 0 : -1;
}

void audio_lock_stream(void) {
    if (s_device) SDL_LockAudioDevice(s_device);
}

void audio_unlock_stream(void) {
    if (s_device) SDL_UnlockAudioDevice(s_device);
}
