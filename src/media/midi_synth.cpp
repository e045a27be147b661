#include "media/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <vector>

#include "platform/audio_device.h"

namespace kova {
namespace {

// Fixed settings, chosen once so renders are reproducible.
// Between FluidSynth's quiet 0.2 and a level where dense passages saturate: with TimGM6mb, 16
// loud sustained notes peak near -3 dBFS and a lone piano note near -27 dBFS.
constexpr double kGain = 0.3;
// Reverb on: GM files ask for it with controller 91 and sound dry and thin without it. A small
// room (FluidSynth's defaults) so that songs written for a plain GM synth do not wash out.
constexpr double kReverbRoomSize = 0.2;
constexpr double kReverbDamp = 0.0;
constexpr double kReverbWidth = 0.5;
constexpr double kReverbLevel = 0.9;
// Chorus on: controller 93 is part of GM arrangements too; a light three-voice chorus.
constexpr int kChorusVoices = 3;
constexpr double kChorusLevel = 2.0;
constexpr double kChorusSpeedHz = 0.3;
constexpr double kChorusDepthMs = 8.0;

constexpr uint8_t kStatusKind = 0xF0;
constexpr uint8_t kStatusChannel = 0x0F;
constexpr uint8_t kDataBits = 0x7F;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr int kControllerSustain = 64;
constexpr int kControllerSostenuto = 66;

void DropLog(int /*level*/, const char* /*message*/, void* /*data*/) {}

// FluidSynth's log handlers are the library's own globals: installed once for the process, the
// same for every synthesizer, so its lines never reach the terminal.
void SilenceFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, DropLog, nullptr);
    }
  });
}

struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};

using SettingsPtr = std::unique_ptr<fluid_settings_t, SettingsDeleter>;
using SynthPtr = std::unique_ptr<fluid_synth_t, SynthDeleter>;

bool Configure(fluid_settings_t* s, int polyphony) {
  const bool ok = fluid_settings_setnum(s, "synth.sample-rate", kDeviceRate) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.polyphony", polyphony) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.cpu-cores", 1) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.threadsafe-api", 1) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.gain", kGain) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.reverb.active", 1) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.reverb.room-size", kReverbRoomSize) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.reverb.damp", kReverbDamp) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.reverb.width", kReverbWidth) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.reverb.level", kReverbLevel) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.chorus.active", 1) == FLUID_OK &&
                  fluid_settings_setint(s, "synth.chorus.nr", kChorusVoices) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.chorus.level", kChorusLevel) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.chorus.speed", kChorusSpeedHz) == FLUID_OK &&
                  fluid_settings_setnum(s, "synth.chorus.depth", kChorusDepthMs) == FLUID_OK;
  return ok;
}

}  // namespace

struct MidiSynth::Engine {
  SettingsPtr settings;
  SynthPtr synth;
  std::vector<int16_t> scratch;
  // Frames rendered since the last voice ended (device thread only).
  size_t idleFrames = 0;
};

MidiSynth::MidiSynth(MidiSynthOptions options) : options_(std::move(options)) {
  if (options_.soundFont.empty()) options_.soundFont = kDefaultSoundFont;
}

MidiSynth::~MidiSynth() = default;

bool MidiSynth::Load() {
  const State state = state_.load(std::memory_order_acquire);
  if (state != State::kUnloaded) return state == State::kReady;
  std::lock_guard lock(loadMutex_);
  if (state_.load(std::memory_order_acquire) == State::kUnloaded) {
    const bool ok = LoadLocked();
    state_.store(ok ? State::kReady : State::kFailed, std::memory_order_release);
    if (!ok) {
      const std::string line = "kova: MIDI soundfont \"" + options_.soundFont +
                               "\" cannot be loaded: MIDI music plays silently";
      if (options_.warn) {
        options_.warn(line);
      } else {
        std::cerr << line << '\n';
      }
    }
  }
  return Ready();
}

bool MidiSynth::LoadLocked() {
  SilenceFluidLog();
  // Only files that start as SoundFont 2: FluidSynth hands anything else to its DLS loader,
  // whose complaints go through GLib straight to the terminal. A truncated or corrupt SoundFont
  // still reaches that loader and may print one line of its own.
  if (!fluid_is_soundfont(options_.soundFont.c_str())) return false;
  auto engine = std::make_unique<Engine>();
  engine->settings.reset(new_fluid_settings());
  if (!engine->settings || !Configure(engine->settings.get(), options_.polyphony)) return false;
  engine->synth.reset(new_fluid_synth(engine->settings.get()));
  if (!engine->synth) return false;
  if (fluid_synth_sfload(engine->synth.get(), options_.soundFont.c_str(), 1) == FLUID_FAILED) {
    return false;
  }
  engine->scratch.resize(kRenderFrames * kDeviceChannels);
  engine_ = std::move(engine);
  return true;
}

int MidiSynth::ActiveVoices() const {
  return Ready() ? fluid_synth_get_active_voice_count(engine_->synth.get()) : 0;
}

void MidiSynth::SendShort(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!Load()) return;
  fluid_synth_t* s = engine_->synth.get();
  const int channel = status & kStatusChannel;
  // Data bytes are seven bits; the file reader never hands out more, but nothing here relies
  // on it.
  const int d1 = data1 & kDataBits;
  const int d2 = data2 & kDataBits;
  switch (status & kStatusKind) {
    case kMidiNoteOff:
      fluid_synth_noteoff(s, channel, d1);
      break;
    case kMidiNoteOn:
      if (d2 == 0) {
        fluid_synth_noteoff(s, channel, d1);
      } else {
        fluid_synth_noteon(s, channel, d1, d2);
      }
      break;
    case kMidiKeyPressure:
      fluid_synth_key_pressure(s, channel, d1, d2);
      break;
    case kMidiControlChange:
      fluid_synth_cc(s, channel, d1, d2);
      break;
    case kMidiProgramChange:
      fluid_synth_program_change(s, channel, d1);
      break;
    case kMidiChannelPressure:
      fluid_synth_channel_pressure(s, channel, d1);
      break;
    case kMidiPitchBend:
      fluid_synth_pitch_bend(s, channel, d1 | (d2 << 7));
      break;
    default:
      break;  // system messages have no meaning for the synthesizer
  }
}

void MidiSynth::SendLong(std::span<const uint8_t> message) {
  if (!Load()) return;
  if (!message.empty() && (message.front() == kSysExStart || message.front() == kSysExEnd)) {
    message = message.subspan(1);
  }
  if (!message.empty() && message.back() == kSysExEnd) message = message.first(message.size() - 1);
  // Hardened: an empty message, or one longer than FluidSynth's int length, is dropped.
  if (message.empty() || message.size() > static_cast<size_t>(INT_MAX)) return;
  // FluidSynth answers only requests that ask for a response; none is asked for, so it returns
  // at once and a reset never waits.
  fluid_synth_sysex(engine_->synth.get(), reinterpret_cast<const char*>(message.data()),
                    static_cast<int>(message.size()), nullptr, nullptr, nullptr, 0);
}

void MidiSynth::Reset() {
  if (!Ready()) return;
  fluid_synth_t* s = engine_->synth.get();
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    // Pedals first: a held pedal would keep the released notes sounding.
    fluid_synth_cc(s, channel, kControllerSustain, 0);
    fluid_synth_cc(s, channel, kControllerSostenuto, 0);
    fluid_synth_all_notes_off(s, channel);
  }
}

void MidiSynth::AddInto(int16_t* mix, size_t frames) {
  if (!Ready()) return;
  fluid_synth_t* s = engine_->synth.get();
  int16_t* scratch = engine_->scratch.data();
  while (frames > 0) {
    const size_t n = std::min(frames, kRenderFrames);
    // Once no voice has sounded for longer than the reverb rings, nothing is rendered: silence
    // stays exact (FluidSynth dithers even silence) and costs nothing.
    if (fluid_synth_get_active_voice_count(s) > 0) {
      engine_->idleFrames = 0;
    } else if (engine_->idleFrames >= kIdleFrames) {
      mix += n * kDeviceChannels;
      frames -= n;
      continue;
    } else {
      engine_->idleFrames += n;
    }
    fluid_synth_write_s16(s, static_cast<int>(n), scratch, 0, kDeviceChannels, scratch, 1,
                          kDeviceChannels);
    AddSaturating(mix, scratch, n * kDeviceChannels);
    mix += n * kDeviceChannels;
    frames -= n;
  }
}

}  // namespace kova
