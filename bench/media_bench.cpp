// Sound decoding speed: a 10 s 44,100 Hz stereo Ogg Vorbis tone (made by oggenc in the set-up)
// decoded whole, reported as "xRealTime" (seconds of sound per second of decoding); and the
// sample converter on 48 kHz sound, the resampling path; the MIDI synthesizer's render cost.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/vell_collection.h"
#include "media/audio_output.h"
#include "media/media_item.h"
#include "media/midi_file.h"
#include "media/midi_player.h"
#include "media/midi_synth.h"
#include "media/pcm.h"
#include "media/sound.h"
#include "media/wav_file.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr double kSeconds = 10.0;

Bytes Tone(const PcmFormat& f, double seconds) {
  Bytes out;
  const auto frames = static_cast<size_t>(seconds * f.rate);
  for (size_t i = 0; i < frames; ++i) {
    // Two tones and a sweep, so the encoder has something to code.
    const double t = static_cast<double>(i) / f.rate;
    const double v = 0.4 * std::sin(2 * std::numbers::pi * 440 * t) +
                     0.2 * std::sin(2 * std::numbers::pi * (200 + 300 * t) * t);
    const auto s = static_cast<int16_t>(std::lround(v * 32767));
    for (int c = 0; c < f.channels; ++c) {
      out.push_back(static_cast<uint8_t>(s));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  }
  return out;
}

std::shared_ptr<const Bytes> EncodedOgg() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kova-media-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const PcmFormat f = MakePcmFormat(2, 44'100, 16);
  const Bytes wav = WriteWav(f, Tone(f, kSeconds));
  std::ofstream((dir / "in.wav").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  const std::string cmd = "oggenc -Q -o '" + (dir / "out.ogg").string() + "' '" +
                          (dir / "in.wav").string() + "' </dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("oggenc failed or is missing");
  std::ifstream in((dir / "out.ogg").string(), std::ios::binary);
  auto ogg = std::make_shared<const Bytes>(std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return ogg;
}

void BM_OggDecode(benchmark::State& state) {
  const auto ogg = EncodedOgg();
  std::vector<uint8_t> buf(64 * 1024);
  double seconds = 0;
  for (auto _ : state) {
    auto d = OpenPcmDecoder(ogg, MediaKind::kOgg, "bench.ogg");
    while (d->Read(buf.data(), buf.size()) > 0) {
    }
    seconds += d->LengthMs() / 1000.0;
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

void BM_Resample48k(benchmark::State& state) {
  const PcmFormat f = MakePcmFormat(2, 48'000, 16);
  const Bytes src = Tone(f, kSeconds);
  std::vector<int16_t> out(2 * (static_cast<size_t>(kSeconds * kOutputRate) + 16));
  double seconds = 0;
  for (auto _ : state) {
    SampleConverter c(f);
    benchmark::DoNotOptimize(c.Convert(src, out));
    seconds += kSeconds;
  }
  state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample48k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova

// CPU time per second of audio: 16 voices mixed by the library path and by the wave-output
// path on the silent device, each iteration one second of game time in 16 ms frames.
namespace kova {
namespace {

constexpr int kVoices = 16;

std::shared_ptr<const Bytes> NoiseWav(uint32_t rate, uint16_t channels) {
  std::vector<uint8_t> data(size_t{rate} * channels * 2 * 4);  // four seconds
  uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 24);
  }
  return std::make_shared<const Bytes>(WriteWav(MakePcmFormat(channels, rate, 16), data));
}

void Mix(benchmark::State& state, bool waveOut) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const auto file = NoiseWav(rate, 2);
  AudioOptions options;
  options.headless = true;
  AudioOutput out(options);
  std::vector<std::unique_ptr<PcmDecoder>> streams;
  std::vector<std::unique_ptr<LibraryVoice>> voices;
  std::vector<TWavBuffer*> buffers;
  for (int i = 0; i < kVoices; ++i) {
    auto decoder = OpenPcmDecoder(file, MediaKind::kWav, "noise.wav");
    if (waveOut) {
      buffers.push_back(out.WaveOut().AddBuffer(decoder->Format(), decoder.get()));
      buffers.back()->SetRepeat(true);
      buffers.back()->SetVolume(100);
      buffers.back()->Play();
      streams.push_back(std::move(decoder));
    } else {
      voices.push_back(out.Library().AddVoice(std::move(decoder)));
      voices.back()->SetAutoRepeat(true);
      voices.back()->SetVolume(-600);
      voices.back()->Play();
    }
  }
  int64_t clock = 0;
  for (auto _ : state) {
    for (int f = 0; f < 62; ++f) out.EndFrame(clock += 16);
    out.EndFrame(clock += 8);  // one second
  }
  state.counters["frames"] = static_cast<double>(out.FramesTaken());
  for (TWavBuffer* b : buffers) out.WaveOut().RemoveBuffer(b);
  voices.clear();
  out.Stop();
}

void BM_LibraryVoices16(benchmark::State& state) { Mix(state, false); }
void BM_WaveOutBuffers16(benchmark::State& state) { Mix(state, true); }

// 44,100 Hz as it is; 48,000 Hz resampled.
BENCHMARK(BM_LibraryVoices16)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveOutBuffers16)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova

// The frame thread's cost per 16 ms frame with 16 sound components playing (repeating Ogg-path
// WAV items through library voices): the scene's update of the sounds, then the headless
// device's decoding and mixing of the frame's samples.
namespace kova {
namespace {

void BM_SoundFrame16(benchmark::State& state) {
  ControlTypes types;
  RegisterSceneControls(types);
  RegisterMediaControls(types);
  MemoryPictureSource files;
  files.Put("noise.wav", *NoiseWav(44'100, 2));
  AudioOptions options;
  options.headless = true;
  AudioOutput out(options);
  MediaContext context;
  context.files = &files;
  context.library = &out.Library();
  context.waveOut = &out.WaveOut();
  {
    MediaManagers managers(context);
    int32_t clock = 0;
    SceneServices services;
    services.files = &files;
    services.media = &managers;
    services.gameClock = [&clock] { return clock; };
    TKovaBaseList scene(types, 64, 48);
    services.scene = &scene;
    scene.SetServices(&services);
    for (int i = 0; i < kVoices; ++i) {
      TKovaObject* s = scene.CreateByType(LT_SOUND);
      s->SetProp(PR_SOURCE, PropValue::Str("noise.wav"));
      s->SetProp(PR_REPEAT, PropValue::Bool(true));
      s->SetProp(PR_VOLUME, PropValue::Int(600));
      s->SetPlayState(TKovaObject::kPlayNow);
    }
    for (auto _ : state) {
      clock += 16;
      scene.SetFrameDelta(16);
      scene.Update();
      out.EndFrame(clock);
    }
  }
  out.Stop();
}
BENCHMARK(BM_SoundFrame16)->Unit(benchmark::kMicrosecond);

// A 1 MiB file of 4 tracks of notes, controllers and running status, about 300,000 events.
Bytes SmfOfOneMiB() {
  constexpr size_t kTrackBytes = (size_t{1} << 20) / 4 - 16;
  constexpr uint8_t kPattern[] = {0x00, 0x90, 0x3C, 0x40, 0x05, 0x3E, 0x40, 0x07, 0xB0,
                                  0x07, 0x64, 0x0A, 0x80, 0x3C, 0x00, 0x83, 0x00, 0x40, 0x00};
  auto be32 = [](Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0x01, 0xE0};
  for (int t = 0; t < 4; ++t) {
    Bytes body;
    while (body.size() + sizeof kPattern + 4 <= kTrackBytes)
      body.insert(body.end(), std::begin(kPattern), std::end(kPattern));
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

void BM_ParseSmf1MiB(benchmark::State& state) {
  const Bytes file = SmfOfOneMiB();
  size_t events = 0;
  for (auto _ : state) {
    const MidiFile f = ParseMidi(file, "bench.mid");
    events = f.Events.size();
    benchmark::DoNotOptimize(f.Events.data());
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ParseSmf1MiB)->Unit(benchmark::kMillisecond);

// The sequencer's surroundings without a sound: a clock moved by hand, messages counted.
class CountingHost final : public MidiHost, private MidiOut {
 public:
  MidiOut* Output() override { return this; }
  int64_t NowMs() override { return clockMs; }
  void PauseMs(int32_t) override {}
  bool Threaded() const override { return false; }
  void AttachBeat(TMMTimer* timer) override { beat = timer; }
  void DetachBeat(TMMTimer*) override { beat = nullptr; }

  int64_t clockMs = 0;
  int64_t sent = 0;
  TMMTimer* beat = nullptr;

 private:
  void SendShort(uint8_t, uint8_t, uint8_t) override { ++sent; }
  void SendLong(std::span<const uint8_t>) override { ++sent; }
  void Reset() override {}
};

// 10,000 controller and program events on 16 channels, `spacing` ticks apart (480 a beat).
Bytes TenThousandEvents(uint32_t spacing) {
  Bytes body;
  for (int i = 0; i < 10'000; ++i) {
    const auto channel = static_cast<uint8_t>(i % 16);
    body.push_back(i == 0 ? 0 : static_cast<uint8_t>(spacing));
    if (i % 4 == 0) {
      body.insert(body.end(), {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128)});
    } else {
      body.insert(body.end(), {static_cast<uint8_t>(0xB0 | channel), 0x0A, static_cast<uint8_t>(i % 128)});
    }
  }
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  for (int i = 3; i >= 0; --i)
    file.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// One playing step that sends 10,000 events due at once.
void BM_MidiStep10kEvents(benchmark::State& state) {
  CountingHost host;
  TMidiPlayV player(host);
  player.Load(TenThousandEvents(0), "bench.mid");
  player.OpenDevice(TMidiPlayV::kMapper);
  for (auto _ : state) {
    player.PlayFrom(0);
    host.clockMs += TMidiPlayV::kStepMs;
    host.beat->Pulse();
  }
  state.counters["sent/step"] = static_cast<double>(host.sent) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10'000);
}
BENCHMARK(BM_MidiStep10kEvents)->Unit(benchmark::kMicrosecond);

// A seek from the start to the end of 10,000 events spread over time: the chase.
void BM_MidiChase10kEvents(benchmark::State& state) {
  CountingHost host;
  TMidiPlayV player(host);
  player.Load(TenThousandEvents(24), "bench.mid");
  player.OpenDevice(TMidiPlayV::kMapper);
  const int32_t end = player.LengthMs();
  for (auto _ : state) {
    player.PlayFrom(0);
    player.PlayFrom(end);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10'000);
}
BENCHMARK(BM_MidiChase10kEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

// The built-in synthesizer's render cost per second of audio with TimGM6mb, at 32 and 128 voices
// held sounding (sustained instruments over 15 channels, so no voice ends during the run).
namespace kova {
namespace {

void BM_SynthRender(benchmark::State& state) {
  const auto wanted = static_cast<int>(state.range(0));
  MidiSynth synth;
  if (!synth.Load()) {
    state.SkipWithError("the TimGM6mb soundfont cannot be loaded");
    return;
  }
  // Organ, strings, choir, pads: instruments that hold while the key is down.
  constexpr uint8_t kPrograms[] = {19, 48, 52, 89, 16, 49, 90, 20};
  std::vector<int16_t> mix(kDeviceRate * kDeviceChannels);
  int note = 0;
  while (synth.ActiveVoices() < wanted && note < 16 * 128) {
    auto channel = static_cast<uint8_t>(note % 15);
    if (channel >= 9) ++channel;  // not the drum channel
    const auto key = static_cast<uint8_t>(36 + (note * 7) % 60);
    synth.SendShort(kMidiProgramChange | channel, kPrograms[channel % std::size(kPrograms)], 0);
    synth.SendShort(kMidiNoteOn | channel, key, 100);
    synth.AddInto(mix.data(), 64);
    ++note;
  }
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), int16_t{0});
    synth.AddInto(mix.data(), kDeviceRate);
    benchmark::DoNotOptimize(mix.data());
  }
  state.counters["voices"] = synth.ActiveVoices();
  state.counters["xRealTime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (synth.ActiveVoices() < wanted) state.SkipWithError("fewer voices sounding than asked");
}
BENCHMARK(BM_SynthRender)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
