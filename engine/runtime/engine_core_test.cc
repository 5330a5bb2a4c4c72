// The engine core as a windowed engine runs it: messages and replies posted to a queue that the message loop
// drains, in both directions, the shutdown order, response handles, an engine released inside its own
// dispatch, and calls from other threads.
#include "engine/runtime/engine_core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/test_log_capture.h"
#include "engine/runtime/engine_instance.h"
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
    halden::TestLogCapture log(halden::kLogLevelWarning);
    core.Respond(kept.handle, nullptr, 0);  // stale: refused
    EXPECT_EQ(log.Texts(halden::kLogLevelWarning).size(), 1u);
  }
  // The queued message was dropped with the runner.
  EXPECT_THAT(ui.events, testing::ElementsAre("no reply", "no reply"));
  destruction_log = nullptr;
}

TEST(EngineCoreTest, PeerHandlerQueryLooksAtTheOtherSide) {
  ImmediateTaskRunner runner;
  EngineCore core(&runner);
  Recorder recorder;
  core.SetHandler(Side::kUi, "ui.listens", &ReverseEcho, &recorder);
  WeftDesktopMessengerRef native = core.messenger(Side::kNative);
  EXPECT_TRUE(WeftDesktopMessengerHasPeerCallback(native, "ui.listens"));
  EXPECT_FALSE(WeftDesktopMessengerHasCallback(native, "ui.listens"));
  EXPECT_FALSE(WeftDesktopMessengerHasPeerCallback(native, "nobody"));
  EXPECT_FALSE(WeftDesktopMessengerHasPeerCallback(core.messenger(Side::kUi), "ui.listens"));
  EXPECT_FALSE(WeftDesktopMessengerHasPeerCallback(nullptr, "ui.listens"));
  core.Shutdown();
  EXPECT_FALSE(WeftDesktopMessengerHasPeerCallback(native, "ui.listens"));
}

// Answers a second time a message answered before, after the next message has been delivered: the late answer
// must be refused, not land on the next message (handles that were addresses came back to the next message).
// The senders count their answers without allocating, so that nothing else takes a freed address first.
struct Answers {
  int count = 0;
  int late = 0;
  static void OnReply(const uint8_t* data, size_t size, void* user_data) {
    auto* self = static_cast<Answers*>(user_data);
    ++self->count;
    if (size == 1 && data[0] == 0xEE) ++self->late;
  }
};

TEST(EngineCoreTest, ASecondAnswerIsRefusedAndNeverReachesAnotherMessage) {
  halden::TestLogCapture log(halden::kLogLevelWarning);
  QueuedTaskRunner runner(nullptr);
  EngineCore core(&runner);
  Kept kept;
  core.SetHandler(Side::kNative, "held", &Kept::Keep, &kept);

  constexpr size_t kMessages = 8;
  Answers senders[kMessages];
  const WeftDesktopMessageResponseHandle* handles[kMessages];
  const uint8_t late = 0xEE;
  for (size_t i = 0; i < kMessages; ++i) {
    core.Send(Side::kUi, "held", nullptr, 0, &Answers::OnReply, &senders[i]);
    runner.RunPending();
    handles[i] = kept.handle;
    if (i > 0) core.Respond(handles[i - 1], &late, 1);  // that message was answered already
    core.Respond(kept.handle, nullptr, 0);
    runner.RunPending();
  }
  core.Respond(reinterpret_cast<const WeftDesktopMessageResponseHandle*>(&kept), &late, 1);  // never given

  for (size_t i = 0; i < kMessages; ++i) {
    EXPECT_EQ(senders[i].count, 1) << i;
    EXPECT_EQ(senders[i].late, 0) << i;
  }
  std::sort(handles, handles + kMessages);
  EXPECT_EQ(std::unique(handles, handles + kMessages), handles + kMessages);
  EXPECT_EQ(log.Texts(halden::kLogLevelWarning).size(), kMessages);
}

// A plugin whose handler runs a nested message loop in which the host destroys the engine (the user closed the
// window while a dialog was open): the engine must outlive the handler, stop dispatching, and go in its usual
// order once the outermost dispatch returns.
struct NestedLoop {
  WeftDesktopEngine* engine = nullptr;
  std::function<void()> loop;  // one turn of the message loop
  Recorder* ui = nullptr;
  std::vector<std::string> events;
};
NestedLoop* nested = nullptr;

void RecordPluginGone(WeftDesktopPluginRegistrarRef) { nested->events.push_back("plugin destroyed"); }

void RecordInner(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void*) {
  nested->events.push_back("inner handled");
  messenger->core->Respond(message->response_handle, nullptr, 0);
}

void RunModal(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void*) {
  nested->events.push_back("modal begins");
  nested->loop();  // the dialog's loop delivers what is queued
  EXPECT_TRUE(WeftDesktopEngineDestroy(nested->engine));
  // Work for a loop turn; nothing more is delivered, not even the empty answer of a channel nobody handles.
  messenger->core->Send(Side::kUi, "after", nullptr, 0, &Recorder::OnReply, nested->ui);
  nested->loop();  // the dialog's loop keeps turning after the window has gone
  nested->events.push_back("modal ends");
  messenger->core->Respond(message->response_handle, nullptr, 0);
}

TEST(EngineCoreTest, AnEngineReleasedInsideItsDispatchGoesWhenTheOutermostReturns) {
  Recorder ui;
  NestedLoop state;
  nested = &state;
  auto* engine = new QueuedEngine(nullptr);
  state.engine = engine;
  state.ui = &ui;
  state.loop = [engine] { QueuedEngine::RunQueued(engine); };
  EngineCore* core = engine->core();
  core->GetRegistrar("plugin")->destruction_handler = &RecordPluginGone;
  core->SetHandler(Side::kNative, "modal", &RunModal, nullptr);
  core->SetHandler(Side::kNative, "inner", &RecordInner, nullptr);
  core->Send(Side::kUi, "modal", nullptr, 0, &Recorder::OnReply, &ui);
  core->Send(Side::kUi, "inner", nullptr, 0, &Recorder::OnReply, &ui);

  QueuedEngine::RunQueued(engine);  // destroys the engine as it returns
  EXPECT_THAT(state.events, testing::ElementsAre("modal begins", "inner handled", "modal ends", "plugin destroyed"));
  // Nothing ran after the release: the inner reply, the late message and the modal one's reply were dropped.
  EXPECT_THAT(ui.events, testing::ElementsAre("no reply", "no reply", "no reply"));

  // The same holds where a handler runs inside the send call that reached it.
  state.events.clear();
  WeftDesktopEngineRef headless = WeftDesktopEngineCreateHeadless();
  state.engine = headless;
  state.loop = [] {};
  WeftDesktopPluginRegistrarRef registrar = WeftDesktopEngineGetPluginRegistrar(headless, "plugin");
  WeftDesktopPluginRegistrarSetDestructionHandler(registrar, &RecordPluginGone);
  WeftDesktopMessengerSetCallback(WeftDesktopEngineGetMessenger(headless), "modal", &RunModal, nullptr);
  WeftDesktopEngineSendUiMessage(headless, "modal", nullptr, 0, &Recorder::OnReply, &ui);
  EXPECT_THAT(state.events, testing::ElementsAre("modal begins", "modal ends", "plugin destroyed"));
  nested = nullptr;
}

// The UI code may send from any thread (a worker's result); the sends are queued under a lock and delivered
// on the main thread in each sender's order. Calls that only the main thread may make are refused from
// another thread, with a log line, and change nothing.
TEST(EngineCoreTest, SendsFromOtherThreadsArriveOnTheMainThreadAndOtherCallsAreRefused) {
  halden::TestLogCapture log(halden::kLogLevelWarning);
  std::atomic<int> wakes{0};
  QueuedTaskRunner runner([&] { wakes.fetch_add(1); });
  EngineCore core(&runner);
  struct Seen {
    std::thread::id main = std::this_thread::get_id();
    bool off_main = false;
    std::vector<std::vector<uint32_t>> by_sender = std::vector<std::vector<uint32_t>>(4);
    int replies = 0;
  } seen;
  core.SetHandler(
      Side::kNative, "work",
      [](WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void* user_data) {
        auto* self = static_cast<Seen*>(user_data);
        self->off_main |= std::this_thread::get_id() != self->main;
        self->by_sender[message->message[0]].push_back(message->message[1] | (message->message[2] << 8));
        messenger->core->Respond(message->response_handle, nullptr, 0);
      },
      &seen);
  constexpr int kSenders = 4;
  constexpr int kEach = 300;
  const WeftDesktopMessageResponseHandle* never_given = nullptr;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (int i = 0; i < kEach; ++i) {
        const uint8_t message[] = {static_cast<uint8_t>(sender), static_cast<uint8_t>(i & 0xFF),
                                   static_cast<uint8_t>(i >> 8)};
        core.Send(Side::kUi, "work", message, sizeof(message),
                  [](const uint8_t*, size_t, void* user_data) { ++static_cast<Seen*>(user_data)->replies; }, &seen);
      }
      if (sender == 0) {
        core.SetHandler(Side::kNative, "work", nullptr, nullptr);
        core.Respond(never_given, nullptr, 0);
        EXPECT_FALSE(core.HasHandler(Side::kNative, "work"));
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.replies < kSenders * kEach && std::chrono::steady_clock::now() < deadline) {
    runner.RunPending();
    std::this_thread::yield();
  }
  for (std::thread& sender : senders) sender.join();

  EXPECT_EQ(seen.replies, kSenders * kEach);
  EXPECT_FALSE(seen.off_main);
  for (const std::vector<uint32_t>& order : seen.by_sender) {
    ASSERT_EQ(order.size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
  EXPECT_TRUE(core.HasHandler(Side::kNative, "work"));
  EXPECT_GE(wakes.load(), 1);
  const std::vector<std::string> refusals = log.Texts(halden::kLogLevelError);
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_THAT(refusals[0], testing::HasSubstr("setting a message handler was called from another thread"));
  EXPECT_THAT(refusals[1], testing::HasSubstr("answering a message"));
  EXPECT_THAT(refusals[2], testing::HasSubstr("asking for a message handler"));
}

}  // namespace
}  // namespace runtime
}  // namespace weft
