// The channel codec against msgpack-c on the same structure: the initializeCore reply, a list of 1, 10 and
// 100 app descriptions (CoreInitializeResponse: name, options with six of fifteen fields set, no data
// collection flag, one sub-plugin's constants).
//
// Encode: from the value as the channel layer holds it to bytes. Decode: from bytes to owning C++ values
// (Msgpack/Decode converts to equivalent structs; Msgpack/Unpack stops at msgpack's zone-allocated object tree).
// Compare the medians of a run with --benchmark_repetitions=5.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "benchmark/benchmark.h"
#include "core_plugin/bridge_codec.h"
#include "core_plugin/core_messages.h"

namespace {

using halden_core_windows::Codec;
using halden_core_windows::CoreHaldenOptions;
using halden_core_windows::CoreInitializeResponse;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

// The same data in plain structs for msgpack.
struct PeerOptions {
  // Positional: ToWeft passes these four to the CoreHaldenOptions constructor in index order, and
  // PackPeers writes them as option slots 0 to 3.
  std::string required[4];
  // Entry j travels in option slot 4 + j, and an empty entry is packed as nil.
  std::optional<std::string> optional[11];
};
struct PeerResponse {
  std::string name;
  PeerOptions options;
  std::optional<bool> is_automatic_data_collection_enabled;
  std::map<std::string, std::map<std::string, std::string>> plugin_constants;
};

// The index varies the name, app id and project id. Adding it to 1000000 keeps the app id's last
// part at seven digits for the sizes run here: i = 7 gives 1000007. The automatic data collection
// flag stays unset.
PeerResponse MakePeer(int i) {
  PeerResponse r;
  r.name = "app-" + std::to_string(i);
  r.options.required[0] = "AIzaSyD-example-api-key-0123456789abcdef";
  r.options.required[1] = "1:123456789012:desktop:" + std::to_string(1000000 + i);
  r.options.required[2] = "123456789012";
  r.options.required[3] = "quillmere-project-" + std::to_string(i);
  r.options.optional[1] = "https://quillmere-project.example.net";  // database_url
  r.options.optional[2] = "quillmere-project.appspot.example";      // storage_bucket
  r.plugin_constants["weft-halden-store"] = {{"region", "eu-west"}, {"bucket_version", "3"}};
  return r;
}

// Needs optional entries 1 and 2 to be set, as MakePeer does, because both are dereferenced
// without a test. No other optional entry is carried over, so filling another one in MakePeer
// would make the two encoders work on different data.
EncodableValue ToWeft(const PeerResponse& p) {
  CoreHaldenOptions options(p.options.required[0], p.options.required[1], p.options.required[2],
                            p.options.required[3]);
  options.set_database_url(&*p.options.optional[1]);
  options.set_storage_bucket(&*p.options.optional[2]);
  EncodableMap constants;
  for (const auto& [plugin, values] : p.plugin_constants) {
    EncodableMap inner;
    for (const auto& [k, v] : values) inner[EncodableValue(k)] = EncodableValue(v);
    constants[EncodableValue(plugin)] = EncodableValue(std::move(inner));
  }
  return CustomEncodableValue(CoreInitializeResponse(p.name, options, std::move(constants)));
}

std::vector<PeerResponse> Peers(int n) {
  std::vector<PeerResponse> peers;
  for (int i = 0; i < n; ++i) peers.push_back(MakePeer(i));
  return peers;
}

// The reply envelope [list], as initializeCore sends it.
EncodableValue WeftMessage(int n) {
  // The inner list holds the apps and the outer one has it as its single element, which PackPeers
  // mirrors with pack_array(1).
  EncodableList apps;
  for (const PeerResponse& p : Peers(n)) apps.push_back(ToWeft(p));
  return EncodableList{EncodableValue(std::move(apps))};
}

// Writes a length header and then the raw bytes, with no terminator: "app-0" becomes a header for
// 5 and five bytes.
template <typename Packer>
void PackString(Packer& pk, const std::string& s) {
  pk.pack_str(static_cast<uint32_t>(s.size()));
  pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}

// Fields are identified by position alone, so ConvertPeers has to read them in the order written
// here. Each array or map header announces its element count in advance, and exactly that many
// elements must follow or the reader takes later values for the wrong fields.
void PackPeers(const std::vector<PeerResponse>& peers, msgpack::sbuffer* buffer) {
  msgpack::packer<msgpack::sbuffer> pk(buffer);
  pk.pack_array(1);
  pk.pack_array(static_cast<uint32_t>(peers.size()));
  for (const PeerResponse& r : peers) {
    pk.pack_array(4);
    PackString(pk, r.name);
    // Four required strings plus eleven optional ones.
    pk.pack_array(15);
    for (const std::string& s : r.options.required) PackString(pk, s);
    for (const auto& s : r.options.optional) {
      if (s) {
        PackString(pk, *s);
      } else {
        // The nil holds the slot so that later entries keep their index. MakePeer's data gives
        // nine of them, as two of the eleven are set.
        pk.pack_nil();
      }
    }
    // Three states survive the trip: true, false and unset, the last as nil.
    if (r.is_automatic_data_collection_enabled) {
      pk.pack(*r.is_automatic_data_collection_enabled);
    } else {
      pk.pack_nil();
    }
    pk.pack_map(static_cast<uint32_t>(r.plugin_constants.size()));
    for (const auto& [plugin, values] : r.plugin_constants) {
      PackString(pk, plugin);
      pk.pack_map(static_cast<uint32_t>(values.size()));
      for (const auto& [k, v] : values) {
        PackString(pk, k);
        PackString(pk, v);
      }
    }
  }
}

// Copies the bytes, so the result outlives the object tree. The type is not tested; the caller
// must pass a string object.
std::string AsString(const msgpack::object& o) { return std::string(o.via.str.ptr, o.via.str.size); }

// Reads the union members directly, trusting the layout, so it fits only buffers that PackPeers
// wrote. Just the fields that may be nil have their type tested.
std::vector<PeerResponse> ConvertPeers(const msgpack::object& root) {
  const msgpack::object& list = root.via.array.ptr[0];
  std::vector<PeerResponse> out(list.via.array.size);
  for (uint32_t i = 0; i < list.via.array.size; ++i) {
    const msgpack::object* f = list.via.array.ptr[i].via.array.ptr;
    PeerResponse& r = out[i];
    r.name = AsString(f[0]);
    const msgpack::object* o = f[1].via.array.ptr;
    for (int j = 0; j < 4; ++j) r.options.required[j] = AsString(o[j]);
    for (int j = 0; j < 11; ++j) {
      // optional[1], for example, comes from o[5]; nil leaves the entry empty.
      if (o[4 + j].type != msgpack::type::NIL) r.options.optional[j] = AsString(o[4 + j]);
    }
    if (f[2].type == msgpack::type::BOOLEAN) r.is_automatic_data_collection_enabled = f[2].via.boolean;
    const msgpack::object_map& m = f[3].via.map;
    for (uint32_t k = 0; k < m.size; ++k) {
      // The reference goes to the map entry just created, so the loop below fills it in place.
      auto& inner = r.plugin_constants[AsString(m.ptr[k].key)];
      const msgpack::object_map& im = m.ptr[k].val.via.map;
      for (uint32_t e = 0; e < im.size; ++e) inner[AsString(im.ptr[e].key)] = AsString(im.ptr[e].val);
    }
  }
  return out;
}

// The message is built before the loop, so the timing covers encoding and the allocation and
// release of the output vector, but not ToWeft.
void Weft_Encode(benchmark::State& state) {
  const EncodableValue message = WeftMessage(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> encoded = Codec().EncodeMessage(message);
    bytes = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  state.counters["message_bytes"] = static_cast<double>(bytes);
}

void Msgpack_Encode(benchmark::State& state) {
  const std::vector<PeerResponse> peers = Peers(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer for each iteration makes its allocation and growth part of the cost, to match
    // the vector that EncodeMessage returns each time.
    msgpack::sbuffer buffer;
    PackPeers(peers, &buffer);
    bytes = buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["message_bytes"] = static_cast<double>(bytes);
}

void Weft_Decode(benchmark::State& state) {
  const std::vector<uint8_t> encoded = Codec().EncodeMessage(WeftMessage(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    EncodableValue value;
    // The result is tested so that a failed decode is reported as an error and not as a fast time.
    if (!Codec().DecodeMessage(encoded.data(), encoded.size(), &value)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&value);
  }
}

void Msgpack_Decode(benchmark::State& state) {
  msgpack::sbuffer buffer;
  PackPeers(Peers(static_cast<int>(state.range(0))), &buffer);
  for (auto _ : state) {
    // The handle owns the zone behind the tree and dies with the iteration, so freeing both the
    // tree and the converted structs is timed too.
    msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
    std::vector<PeerResponse> peers = ConvertPeers(handle.get());
    benchmark::DoNotOptimize(peers.data());
  }
}

// Takes the same bytes as Msgpack_Decode without calling ConvertPeers, so the gap between the two
// rows is the cost of building and freeing the structs.
void Msgpack_Unpack(benchmark::State& state) {
  msgpack::sbuffer buffer;
  PackPeers(Peers(static_cast<int>(state.range(0))), &buffer);
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(handle.get().via.array.ptr);
  }
}

// The argument is the number of apps in the list; compare rows that share it.
BENCHMARK(Weft_Encode)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(Msgpack_Encode)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(Weft_Decode)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(Msgpack_Decode)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(Msgpack_Unpack)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
