// IPC benchmark in the real engine: the round trip of a no-op command, and a 16 MiB payload
// through the binary command channel (both directions) against a plain GET of the same bytes
// from the app's scheme. Prints its figures; asserts nothing on time.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

#include <brotli/encode.h>

#include "app_context.hpp"
#include "framework/app.hpp"
#include "services.hpp"

namespace {

using namespace halvix;
using namespace halvix::framework;

// Serves a page from the app's own scheme whose script drives the benchmark, while a plugin named
// bench answers it on the native side. After a warm-up the page sends no-op calls one at a time,
// and the plugin keeps their arrival times. The page then times the three 16 MiB transfers itself
// and sends the results to the report operation, which prints all the figures and ends the app.
// The payload size is written both here and in the page's script, and the two must stay equal,
// since the script throws on any other length.
constexpr std::size_t payload_size = 16 << 20;

// The 500 calls before start are a warm-up. Each transfer keeps the fastest of five runs, in
// milliseconds. A wrong length or a failed call lands in the final catch, which sends report an
// error instead of figures, so the app still ends.
const char* page = R"HTML(<!doctype html><meta charset="utf-8"><title>ipc bench</title><script>
const post = (cmd, args = {}) => window.webkit.messageHandlers.halvix.postMessage({ cmd, args }).then(JSON.parse);
const binary = (cmd, body) => fetch('/__ipc/' + encodeURIComponent(cmd) + '?args=%7B%7D', { method: 'POST', body });
async function best(times, run) {
  let min = Infinity;
  for (let i = 0; i < times; i++) { const t = performance.now(); await run(); min = Math.min(min, performance.now() - t); }
  return min;
}
(async () => {
  for (let i = 0; i < 500; i++) await post('plugin:bench|noop');
  await post('plugin:bench|start');
  for (let i = 0; i < 10000; i++) await post('plugin:bench|noop');
  const upload = new Uint8Array(16 << 20).map((_, i) => (i * 2654435761) >>> 24);
  const get = await best(5, async () => { const b = await (await fetch('/blob.bin')).arrayBuffer(); if (b.byteLength !== 16 << 20) throw 0; });
  const down = await best(5, async () => { const b = await (await binary('plugin:bench|blob')).arrayBuffer(); if (b.byteLength !== 16 << 20) throw 0; });
  const up = await best(5, async () => { const r = await (await binary('plugin:bench|sink', upload)).json(); if (r !== 16 << 20) throw 0; });
  await post('plugin:bench|report', { get, down, up });
})().catch((e) => post('plugin:bench|report', { error: String(e) }));
</script>)HTML";

// The buffer starts at the encoder's worst-case size. The size variable goes in as the room
// available and comes back as the bytes written, and the string is then cut to that.
std::string brotli(const std::string& raw, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

class BenchPlugin : public Plugin {
public:
    explicit BenchPlugin(std::string blob) : blob_(std::move(blob)) {}
    std::string name() const override { return "bench"; }
    // The default set has to list each operation the page calls; main grants it as bench:default.
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-start", "allow-noop", "allow-blob", "allow-sink", "allow-report"}}};
    }
    std::map<std::string, Operation> operations() override {
        return {
            // Calls arrive one after the other, each sent when the previous answer came back, so the
            // gaps between arrivals are the round trips, measured on the native clock.
            {"start",
             {Mode::sync,
              [this](Invocation& inv) {
                  // Drops the arrivals of the warm-up calls, so only the calls after start are
                  // measured.
                  arrivals_.clear();
                  inv.reply->resolve(nullptr);
              }}},
            {"noop",
             {Mode::sync,
              [this](Invocation& inv) {
                  // The time is taken before the reply, so the gap to the next arrival holds this
                  // answer's way back and the next call's way in.
                  arrivals_.push_back(std::chrono::steady_clock::now());
                  inv.reply->resolve(nullptr);
              }}},
            {"blob", {Mode::sync, [this](Invocation& inv) { inv.reply->resolve_bytes(blob_); }}},
            {"sink",
             {Mode::sync, [](Invocation& inv) { inv.reply->resolve(inv.body ? inv.body->size() : 0); }}},
            {"report",
             {Mode::sync,
              [this](Invocation& inv) {
                  const json& r = inv.args;
                  if (r.contains("error")) {
                      std::cerr << "ipc bench failed: " << r["error"] << std::endl;
                      // Ends with a failing exit code and prints no figures, as the keys read
                      // below are absent from an error report.
                      inv.app->exit(1);
                      return;
                  }
                  double mib = payload_size / double(1 << 20);
                  // The page reports milliseconds: 16 MiB in 8 ms is 16 / 0.008, or 2000 MiB/s.
                  auto rate = [&](double ms) { return mib / (ms / 1000.0); };
                  std::vector<double> rtt;
                  // Starts at 1 because a gap needs two arrivals: 10000 calls give 9999 gaps.
                  for (std::size_t i = 1; i < arrivals_.size(); ++i)
                      rtt.push_back(
                          std::chrono::duration<double, std::milli>(arrivals_[i] - arrivals_[i - 1]).count());
                  std::sort(rtt.begin(), rtt.end());
                  // Reads the sorted gaps by rank: with 9999 of them p50 is index 4999 and p99 is
                  // index 9899. The min keeps a p of 1 on the last element.
                  auto pct = [&](double p) {
                      return rtt[std::min(rtt.size() - 1, std::size_t(p * rtt.size()))];
                  };
                  std::cout << "ipc no-op round trip over " << rtt.size() << " calls: p50 " << pct(0.5)
                            << " ms, p99 " << pct(0.99) << " ms\n"
                            << "16 MiB plain scheme GET: " << rate(r["get"]) << " MiB/s\n"
                            << "16 MiB native -> page through the binary channel: " << rate(r["down"])
                            << " MiB/s (" << r["get"].get<double>() / r["down"].get<double>()
                            << " of the plain GET)\n"
                            << "16 MiB page -> native through the binary channel: " << rate(r["up"])
                            << " MiB/s (" << r["get"].get<double>() / r["up"].get<double>()
                            << " of the plain GET)" << std::endl;
                  inv.reply->resolve(nullptr);
                  inv.app->exit(0);
              }}},
        };
    }

private:
    std::string blob_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

} // namespace

int main(int argc, char** argv) {
    std::string blob(payload_size, '\0');
    // The fixed seed gives the same bytes on every run, and random bytes leave compression next to
    // nothing to gain.
    std::mt19937 random(7);
    for (auto& c : blob)
        c = static_cast<char>(random());
    // Static because the file table holds bare pointers into the packed strings. The raw page
    // comes first, since the packed one is made from it.
    static const std::string index_raw = page, index_packed = brotli(index_raw, 5),
                             blob_packed = brotli(blob, 0);
    static const EmbeddedFile files[] = {
        {"/index.html", "text/html", reinterpret_cast<const unsigned char*>(index_packed.data()),
         index_packed.size(), index_raw.size()},
        {"/blob.bin", "application/octet-stream", reinterpret_cast<const unsigned char*>(blob_packed.data()),
         blob_packed.size(), blob.size()},
    };

    Context context = build_app_context(files);
    context.capabilities.front().grants.push_back({"bench:default", {}});
    Builder builder;
    // The app's own services, so the bench's window is granted what the real one is.
    register_services(builder, nullptr);
    // The blob is moved away here, so its packed copy and its size in the table must be taken
    // before.
    builder.plugin(std::make_unique<BenchPlugin>(std::move(blob)));
    auto app = builder.build(std::move(context));
    if (!app) {
        std::cerr << app.error() << std::endl;
        return 1;
    }
    return (*app)->run(argc, argv);
}
