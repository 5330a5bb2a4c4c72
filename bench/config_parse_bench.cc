// Parse of the realistic configuration fixture (app/testdata/halden-services-full.json) into AppOptions: the
// text parsed against the schema, verified and mapped. The peer is a RapidJSON document built from the same
// text, in the same run (a plain JSON parse with no schema, no verification and no mapping).
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "app/app_options.h"
#include "base/log.h"

namespace {

std::string Fixture() {
  std::ifstream file(QUILLMERE_SOURCE_DIR "/app/testdata/halden-services-full.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void Discard(halden::LogLevel, const char*, void*) {}

void BM_ParseConfigText(benchmark::State& state) {
  const std::string text = Fixture();
  halden::SetLogCallback(Discard, nullptr);
  for (auto _ : state) {
    halden::AppOptions options;
    if (halden::ParseConfigText(text.c_str(), &options) == nullptr) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&options);
  }
  halden::SetLogCallback(nullptr, nullptr);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseConfigText)->Unit(benchmark::kMicrosecond);

void BM_Peer_RapidJsonDocument(benchmark::State& state) {
  const std::string text = Fixture();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&document);
  }
}
BENCHMARK(BM_Peer_RapidJsonDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
