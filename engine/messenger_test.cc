/*
 * Exercises message delivery, the once-only reply rule and plugin teardown against a real headless
 * engine. Messages go in from the UI side, native handlers answer them, and ReplyLog records what
 * comes back. The last test follows registrars from handle to destruction through the process-wide
 * manager.
 */
#include <memory>
#include <string>
#include <vector>

#include "engine/in_process_engine.h"
#include "engine/in_process_messenger.h"
#include "engine/plugin_registrar.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace weft {
namespace {

using Bytes = std::vector<uint8_t>;

// Collect captures this, so a log must outlive every reply function that could still be called.
struct ReplyLog {
  std::vector<Bytes> replies;
  BinaryReply Collect() {
    // An empty reply still adds an entry, an empty Bytes, so it can be told from no reply at all.
    return [this](const uint8_t* bytes, size_t size) { replies.emplace_back(bytes, bytes + size); };
  }
};

TEST(InProcessMessengerTest, HandlerGetsTheMessageAndRepliesOnce) {
  InProcessMessenger messenger;
  Bytes seen;
  messenger.SetMessageHandler("echo", [&](const uint8_t* message, size_t size, BinaryReply reply) {
    seen.assign(message, message + size);
    const uint8_t answer[] = {9, 8};
    reply(answer, sizeof(answer));
    // Capture begins after the first reply, so the text compared below comes from the duplicate
    // alone.
    testing::internal::CaptureStderr();
    reply(answer, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Response can be set only once. Ignoring duplicate response.\n");
  });
  ReplyLog log;
  const uint8_t message[] = {1, 2, 3};
  messenger.Send("echo", message, sizeof(message), log.Collect());
  EXPECT_EQ(seen, (Bytes{1, 2, 3}));
  EXPECT_THAT(log.replies, testing::ElementsAre(Bytes{9, 8}));
}

TEST(InProcessMessengerTest, LaterReplyFromACopyCountsOnceAndUnhandledChannelsGetAnEmptyReply) {
  InProcessMessenger messenger;
  std::vector<BinaryReply> kept;
  messenger.SetMessageHandler("later", [&](const uint8_t*, size_t, BinaryReply reply) {
    // Both copies share one PendingReply, so answering through kept[0] uses up kept[1] as well.
    kept.push_back(reply);
    kept.push_back(reply);
  });
  ReplyLog log;
  messenger.Send("later", nullptr, 0, log.Collect());
  // The handler returned without answering, so nothing has come back yet.
  EXPECT_TRUE(log.replies.empty());
  const uint8_t answer[] = {5};
  kept[0](answer, 1);
  testing::internal::CaptureStderr();
  kept[1](answer, 1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Response can be set only once"));
  EXPECT_EQ(log.replies.size(), 1u);

  // With no handler the engine answers at once, taking the log from one entry to two, the second
  // empty.
  messenger.Send("nobody", answer, 1, log.Collect());
  ASSERT_EQ(log.replies.size(), 2u);
  EXPECT_TRUE(log.replies[1].empty());

  messenger.SetMessageHandler("later", nullptr);
  EXPECT_FALSE(messenger.HasHandler("later"));
}

TEST(InProcessMessengerTest, ReplyAfterTheEngineHasGoneIsDropped) {
  // Declared outside the inner block so that the reply function survives the messenger that issued
  // it.
  BinaryReply kept;
  ReplyLog log;
  {
    InProcessMessenger messenger;
    messenger.SetMessageHandler("c", [&](const uint8_t*, size_t, BinaryReply reply) { kept = reply; });
    messenger.Send("c", nullptr, 0, log.Collect());
  }
  const uint8_t answer[] = {1};
  // The token expired with the messenger, so this returns before using the destroyed engine's
  // messenger pointer.
  kept(answer, 1);
  EXPECT_TRUE(log.replies.empty());
}

// Records its name when destroyed, which makes destruction order visible; the vector must outlive
// the plugin.
class CountingPlugin : public Plugin {
 public:
  CountingPlugin(std::vector<std::string>* destroyed, std::string name)
      : destroyed_(destroyed), name_(std::move(name)) {}
  ~CountingPlugin() override { destroyed_->push_back(name_); }

 private:
  std::vector<std::string>* destroyed_;
  std::string name_;
};

TEST(PluginRegistrarManagerTest, OneRegistrarPerHandleDestroyedWithTheHandle) {
  std::vector<std::string> destroyed;
  {
    InProcessEngine engine;
    WeftDesktopPluginRegistrarRef a = engine.GetRegistrarForPlugin("A");
    WeftDesktopPluginRegistrarRef b = engine.GetRegistrarForPlugin("B");
    EXPECT_EQ(a, engine.GetRegistrarForPlugin("A"));
    auto* manager = PluginRegistrarManager::GetInstance();
    auto* registrar_a = manager->GetRegistrar<PluginRegistrarWindows>(a);
    EXPECT_EQ(registrar_a, manager->GetRegistrar<PluginRegistrarWindows>(a));
    EXPECT_NE(registrar_a, manager->GetRegistrar<PluginRegistrarWindows>(b));
    // The registrar's messenger is the engine's native side: the UI side reaches what it installs.
    int calls = 0;
    registrar_a->messenger()->SetMessageHandler("a", [&](const uint8_t*, size_t, BinaryReply) { ++calls; });
    engine.messenger()->Send("a", nullptr, 0);
    EXPECT_EQ(calls, 1);
    registrar_a->AddPlugin(std::make_unique<CountingPlugin>(&destroyed, "first"));
    registrar_a->AddPlugin(std::make_unique<CountingPlugin>(&destroyed, "second"));
    EXPECT_TRUE(destroyed.empty());
  }
  // Destroying the engine destroys handle A, whose destruction handler drops the registrar, which
  // pops its plugins from the back.
  EXPECT_THAT(destroyed, testing::ElementsAre("second", "first"));

  // A new engine's handle gets a fresh registrar even if the allocator reuses the address.
  InProcessEngine engine;
  auto* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(
      engine.GetRegistrarForPlugin("A"));
  registrar->AddPlugin(std::make_unique<CountingPlugin>(&destroyed, "third"));
  // The handle outlives its registrar here. When the engine later destroys it, the manager finds
  // no entry and does nothing.
  PluginRegistrarManager::GetInstance()->Reset();
  EXPECT_THAT(destroyed, testing::ElementsAre("second", "first", "third"));
}

}  // namespace
}  // namespace weft
