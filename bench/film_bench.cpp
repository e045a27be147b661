// Films of 2000 tracks (250 of each type, chained in pairs): reading and writing the stored form,
// decompiling to the source form and compiling it back, and the absolute starts of all tracks.
#include <benchmark/benchmark.h>

#include "authoring/film_source.h"
#include "scene/film_file.h"

namespace kova {
namespace {

constexpr int kTracks = 2000;
// Track i has type i % kTypes, so the 2000 tracks hold 250 of each of the 8 types.
constexpr int kTypes = 8;

// Odd tracks take the track before them as parent (track 1 under 0, track 0 none), making 1000
// pairs; starts run 0 to 49, lengths 30 to 36, and every track gets its own source and text
// strings.
Bytes BigFilm() {
  FilmFile f;
  f.width = 800;
  f.height = 600;
  for (int i = 0; i < kTracks; ++i) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(i % kTypes);
    t.parent = i % 2 ? i - 1 : -1;
    t.start = i % 50;
    t.length = 30 + i % 7;
    t.source = "pic\\track" + std::to_string(i) + ".vel";
    t.text = "text of track " + std::to_string(i);
    t.image.endPos = {i, -i};
    t.image.startZoomX = 1.5;
    t.rect.endWidth = i;
    f.tracks.push_back(std::move(t));
  }
  return WriteFilmFile(f);
}

void BM_FilmRead(benchmark::State& state) {
  const Bytes data = BigFilm();
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadFilmFile(data, "big.kcm"));
  // Throughput counts the whole stored film once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FilmRead);

void BM_FilmWrite(benchmark::State& state) {
  const FilmFile film = ReadFilmFile(BigFilm(), "big.kcm");
  for (auto _ : state)
    benchmark::DoNotOptimize(WriteFilmFile(film));
}
BENCHMARK(BM_FilmWrite);

void BM_FilmDecompile(benchmark::State& state) {
  const FilmFile film = ReadFilmFile(BigFilm(), "big.kcm");
  for (auto _ : state)
    benchmark::DoNotOptimize(authoring::DecompileFilm(film));
}
BENCHMARK(BM_FilmDecompile);

void BM_FilmCompile(benchmark::State& state) {
  const std::string source = authoring::DecompileFilm(ReadFilmFile(BigFilm(), "big.kcm"));
  for (auto _ : state)
    benchmark::DoNotOptimize(authoring::CompileFilmSource(source, "big.kfs"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_FilmCompile);

void BM_FilmAbsoluteStarts(benchmark::State& state) {
  const FilmFile film = ReadFilmFile(BigFilm(), "big.kcm");
  // Parents are resolved inside the loop, so their cost is timed together with the starts.
  for (auto _ : state)
    benchmark::DoNotOptimize(FilmAbsoluteStarts(film, ResolveFilmParents(film)));
}
BENCHMARK(BM_FilmAbsoluteStarts);

}  // namespace
}  // namespace kova
