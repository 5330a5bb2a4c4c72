// The engine core as a windowed engine runs it: messages and replies posted to a queue that the message loop
// drains, in both directions, and the shutdown order.
#include "engine/runtime/engine_core.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace weft {
namespace runtime {
namespace {

using Bytes = std::vector<uint8_t>;

struct Recorder {
  std::vector<std::string> events;
  std::vector<Bytes> replies;
  static void OnReply(const uint8_t* data, size_t size, void* user_data) {
    auto* self = static_cast<Recorder*>(user_data);
    if (size == WEFT_DESKTOP_NO_REPLY) {
      self->events.push_back("no reply");
      return;
    }
    self->replies.emplace_back(data, data + size);
    self->events.push_back("reply");
  }
};

// Answers every message with its own bytes reversed, during the call.
void ReverseEcho(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void* user_data) {
  static_cast<Recorder*>(user_data)->events.push_back(std::string("handled ") + message->channel);
  Bytes answer(message->message, message->message + message->message_size);
  std::reverse(answer.begin(), answer.end());
  messenger->core->Respond(message->response_handle, answer.data(), answer.size());
}

TEST(EngineCoreTest, MessagesAndRepliesArriveFromTheLoopInBothDirections) {
  int wakes = 0;
  QueuedTaskRunner runner([&] { ++wakes; });
  EngineCore core(&runner);
  Recorder native, ui;
  core.SetHandler(Side::kNative, "to.native", &ReverseEcho, &native);
  core.SetHandler(Side::kUi, "to.ui", &ReverseEcho, &ui);

  const uint8_t message[] = {1, 2, 3};
  ASSERT_TRUE(core.Send(Side::kUi, "to.native", message, 3, &Recorder::OnReply, &ui));
  ASSERT_TRUE(core.Send(Side::kNative, "to.ui", message, 2, &Recorder::OnReply, &native));
  // Nothing runs inside the send calls.
  EXPECT_TRUE(native.events.empty());
  EXPECT_TRUE(ui.events.empty());
  EXPECT_EQ(wakes, 1);

  runner.RunPending();  // both messages handled; their replies are queued, not delivered
  EXPECT_THAT(native.events, testing::ElementsAre("handled to.native"));
  EXPECT_THAT(ui.events, testing::ElementsAre("handled to.ui"));
  runner.RunPending();
  EXPECT_THAT(ui.replies, testing::ElementsAre(Bytes{3, 2, 1}));
  EXPECT_THAT(native.replies, testing::ElementsAre(Bytes{2, 1}));

  // A channel nobody handles is answered, empty; a handle answers once.
  core.Send(Side::kUi, "nobody", message, 1, &Recorder::OnReply, &ui);
  runner.RunPending();
  EXPECT_EQ(ui.replies.back(), Bytes{});

  // A round trip alone: the reply, posted once the queue has run dry, wakes the loop once, not twice.
  const int wakes_before = wakes;
  core.Send(Side::kUi, "to.native", message, 1, &Recorder::OnReply, &ui);
  runner.RunPending();
  EXPECT_EQ(wakes, wakes_before + 2);
  runner.RunPending();
  EXPECT_EQ(ui.replies.back(), Bytes{1});
  EXPECT_EQ(wakes, wakes_before + 2);
}

struct Kept {
  const WeftDesktopMessageResponseHandle* handle = nullptr;
  static void Keep(WeftDesktopMessengerRef, const WeftDesktopMessage* message, void* user_data) {
    static_cast<Kept*>(user_data)->handle = message->response_handle;
  }
};

std::vector<std::string>* destruction_log = nullptr;
EngineCore* destroyed_core = nullptr;
WeftDesktopPluginRegistrarRef first_registrar = nullptr;
void LogDestroyed(WeftDesktopPluginRegistrarRef registrar) {
  // The messenger still works while a registrar goes.
  const bool sent = destroyed_core->Send(Side::kNative, "goodbye", nullptr, 0, nullptr, nullptr);
  destruction_log->push_back(std::string(sent ? "sent " : "refused ") +
                             (registrar == first_registrar ? "first" : "second"));
}

TEST(EngineCoreTest, ShutdownDestroysRegistrarsLastFirstThenOwedRepliesAreReleased) {
  std::vector<std::string> log;
  destruction_log = &log;
  Recorder ui;
  Kept kept;
  {
    QueuedTaskRunner runner(nullptr);
    EngineCore core(&runner);
    destroyed_core = &core;
    WeftDesktopPluginRegistrarRef first = core.GetRegistrar("first");
    WeftDesktopPluginRegistrarRef second = core.GetRegistrar("second");
    EXPECT_EQ(first, core.GetRegistrar("first"));
    EXPECT_NE(first, second);
    first_registrar = first;
    first->destruction_handler = &LogDestroyed;
    second->destruction_handler = &LogDestroyed;
    core.SetHandler(Side::kNative, "held", &Kept::Keep, &kept);
    core.Send(Side::kUi, "held", nullptr, 0, &Recorder::OnReply, &ui);  // handled, never answered
    runner.RunPending();
    core.Send(Side::kUi, "queued", nullptr, 0, &Recorder::OnReply, &ui);  // never delivered
    core.Shutdown();
    EXPECT_THAT(log, testing::ElementsAre("sent second", "sent first"));
    EXPECT_EQ(core.GetRegistrar("third"), nullptr);
    EXPECT_THAT(ui.events, testing::ElementsAre("no reply"));  // the handled one
    EXPECT_FALSE(core.Send(Side::kUi, "held", nullptr, 0, &Recorder::OnReply, &ui));
    core.Respond(kept.handle, nullptr, 0);  // stale: ignored
  }
  // The queued message was dropped with the runner.
  EXPECT_THAT(ui.events, testing::ElementsAre("no reply", "no reply"));
  destruction_log = nullptr;
}

}  // namespace
}  // namespace runtime
}  // namespace weft
