// VariantToJson against RapidJSON's Writer, both walking the same Variant tree, on two kinds of data:
// - the heartbeat payload shape: {"heartbeats":[{"agent":…,"dates":[30 dates]}…],"version":"2"} for 1, 10
//   and 100 agents;
// - a general nested document with integers, doubles, booleans, nulls and strings that need escaping.
// BM_RapidJsonWriter writes ASCII output (non-ASCII as \u escapes), as our writer does; BM_RapidJsonWriterUtf8
// is its fastest form, copying UTF-8 through unescaped (the same text for the all-ASCII heartbeat trees). Its
// doubles use the shortest round-trip form where ours use 17 significant digits, so the document texts differ
// there. Compare the medians of the three with the same argument.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"
#include "values/variant.h"
#include "values/variant_json.h"

namespace {

using halden::Variant;

enum Shape { kHeartbeat1 = 1, kHeartbeat10 = 10, kHeartbeat100 = 100, kDocument = 0 };

std::string DateText(int day) {
  char date[16];
  std::snprintf(date, sizeof(date), "2026-%02d-%02d", 1 + (day / 28) % 12, 1 + day % 28);
  return date;
}

std::string AgentText(int i) {
  return "quillmere/1.0." + std::to_string(i) + " weft-halden-core/2.1.0 hld-cpp-arch/x86_64 hld-cpp-os/windows";
}

// As the heartbeat payload builds it: static keys and version, copied agents and dates.
Variant HeartbeatTree(int agents) {
  std::vector<Variant> heartbeats;
  for (int i = 0; i < agents; ++i) {
    std::vector<Variant> dates;
    for (int d = 0; d < 30; ++d) dates.emplace_back(DateText(d + i));
    std::map<Variant, Variant> heartbeat;
    heartbeat[Variant::FromStaticString("agent")] = Variant(AgentText(i));
    heartbeat[Variant::FromStaticString("dates")] = Variant(std::move(dates));
    heartbeats.emplace_back(std::move(heartbeat));
  }
  std::map<Variant, Variant> root;
  root[Variant::FromStaticString("heartbeats")] = Variant(std::move(heartbeats));
  root[Variant::FromStaticString("version")] = Variant::FromStaticString("2");
  return Variant(std::move(root));
}

// The payload text built by hand, to check that the writer's output is exactly what it must be.
std::string ExpectedHeartbeatJson(int agents) {
  std::string json = "{\"heartbeats\":[";
  for (int i = 0; i < agents; ++i) {
    if (i != 0) json += ',';
    json += "{\"agent\":\"" + AgentText(i) + "\",\"dates\":[";
    for (int d = 0; d < 30; ++d) json += (d != 0 ? ",\"" : "\"") + DateText(d + i) + "\"";
    json += "]}";
  }
  return json + "],\"version\":\"2\"}";
}

Variant DocumentTree() {
  std::vector<Variant> records;
  for (int i = 0; i < 200; ++i) {
    std::map<Variant, Variant> record;
    record[Variant("id")] = Variant(int64_t{1000003} * i);
    record[Variant("name")] = Variant("record \"" + std::to_string(i) + "\"\tcaf\xC3\xA9 \xE2\x82\xAC");
    record[Variant("score")] = Variant(i * 0.37 + 0.001);
    record[Variant("ratio")] = Variant(1.0 / (i + 3));
    record[Variant("active")] = Variant(i % 3 == 0);
    record[Variant("parent")] = Variant();
    std::vector<Variant> tags;
    for (int t = 0; t < 4; ++t) tags.emplace_back("tag-" + std::to_string(t * i));
    record[Variant("tags")] = Variant(std::move(tags));
    std::map<Variant, Variant> meta;
    meta[Variant("path")] = Variant("C:\\Users\\u\\AppData\\Local/halden-heartbeat/" + std::to_string(i));
    meta[Variant("sizes")] = Variant(std::vector<Variant>{Variant(i), Variant(-i), Variant(i * i)});
    record[Variant("meta")] = Variant(std::move(meta));
    records.emplace_back(std::move(record));
  }
  std::map<Variant, Variant> root;
  root[Variant("records")] = Variant(std::move(records));
  root[Variant("count")] = Variant(200);
  return Variant(std::move(root));
}

Variant TreeFor(int shape) { return shape == kDocument ? DocumentTree() : HeartbeatTree(shape); }

using AsciiWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;
using Utf8Writer = rapidjson::Writer<rapidjson::StringBuffer>;

template <typename RapidWriter>
void WriteRapid(const Variant& value, RapidWriter& writer) {
  switch (value.type()) {
    case Variant::kTypeNull:
      writer.Null();
      break;
    case Variant::kTypeInt64:
      writer.Int64(value.int64_value());
      break;
    case Variant::kTypeDouble:
      writer.Double(value.double_value());
      break;
    case Variant::kTypeBool:
      writer.Bool(value.bool_value());
      break;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString: {
      const char* text = value.string_value();
      writer.String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
      break;
    }
    case Variant::kTypeVector:
      writer.StartArray();
      for (const Variant& element : value.vector()) WriteRapid(element, writer);
      writer.EndArray();
      break;
    case Variant::kTypeMap:
      writer.StartObject();
      for (const auto& entry : value.map()) {
        const char* key = entry.first.string_value();  // the benchmark trees use string keys only
        writer.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key)));
        WriteRapid(entry.second, writer);
      }
      writer.EndObject();
      break;
    default:
      break;
  }
}

void BM_VariantToJson(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const Variant tree = TreeFor(shape);
  const std::string first = halden::VariantToJson(tree);
  if (shape != kDocument && first != ExpectedHeartbeatJson(shape)) {
    state.SkipWithError("VariantToJson output differs from the expected payload text");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json = halden::VariantToJson(tree);
    bytes += json.size();
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["output_bytes"] = static_cast<double>(first.size());
}

template <typename RapidWriter>
void BM_RapidJson(benchmark::State& state) {
  const Variant tree = TreeFor(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  size_t output_bytes = 0;
  for (auto _ : state) {
    // A fresh buffer each time, as VariantToJson starts a fresh string; the text is then copied out into a
    // std::string like the one VariantToJson returns.
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    WriteRapid(tree, writer);
    std::string json(buffer.GetString(), buffer.GetSize());
    bytes += json.size();
    output_bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["output_bytes"] = static_cast<double>(output_bytes);
}

BENCHMARK(BM_VariantToJson)->Arg(kHeartbeat1)->Arg(kHeartbeat10)->Arg(kHeartbeat100)->Arg(kDocument);
void BM_RapidJsonWriter(benchmark::State& state) { BM_RapidJson<AsciiWriter>(state); }
void BM_RapidJsonWriterUtf8(benchmark::State& state) { BM_RapidJson<Utf8Writer>(state); }

BENCHMARK(BM_RapidJsonWriter)->Arg(kHeartbeat1)->Arg(kHeartbeat10)->Arg(kHeartbeat100)->Arg(kDocument);
BENCHMARK(BM_RapidJsonWriterUtf8)->Arg(kHeartbeat1)->Arg(kHeartbeat10)->Arg(kHeartbeat100)->Arg(kDocument);

}  // namespace
