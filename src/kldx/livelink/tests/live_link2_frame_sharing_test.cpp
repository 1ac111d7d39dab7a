#include "kldx/livelink/link2/live_link2_frame_sharing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kldx/livelink/tests/live_link2_recording_sending.h"
#include "kldx/livelink/tests/live_link2_shared_frame_reader.h"
#include "kldx/livelink/tests/live_link2_support.h"

namespace kldx {
namespace {

namespace LL = Morvo::LiveLink;
using testing::RecordingSending;
using testing::readSharedFrameInChild;
using testing::sharedFrameNameExists;

constexpr int kBytesPerPixel[5] = {0, 8, 4, 0, 8};

// The bytes of a memory attachment; empty when there is none.
std::string attachment(Morvo::Networking::Message& message, Morvo::Networking::AttachmentID id) {
  Morvo::Err err;
  void* data = nullptr;
  uint64_t length = 0;
  if (!message.getMemAttachment(err, id, &data, &length)) return {};
  return std::string(static_cast<const char*>(data), length);
}

class FrameSharingTest : public ::testing::Test {
 protected:
  void request(std::vector<int> codes) {
    LL::Proto::MsgImageDataRequest message;
    for (const int code : codes) message.add_channels(code);
    handler.onImageDataRequest(message);
  }
  // A frame as the read-back writes it: every byte of kind k is k + fill.
  void render(uint32_t width, uint32_t height, uint8_t fill) {
    for (const int kind : {1, 2, 4}) {
      const uint32_t size = width * height * kBytesPerPixel[kind];
      void* pixels = nullptr;
      if (handler.getBuffer(kind, pixels, size)) std::memset(pixels, kind + fill, size);
    }
    handler.frameDone(width, height);
  }
  const LL::Proto::MsgImageDataResult* result() const { return sending.last<LL::ImageDataResult>(); }

  RecordingSending sending;
  FrameBufferHandler handler{sending, nullptr};
};

TEST_F(FrameSharingTest, TwoMainFormatsAreRefusedWithAnEmptyResult) {
  request({1, 2});
  ASSERT_NE(result(), nullptr);
  EXPECT_EQ(result()->channels_size(), 0);
  EXPECT_TRUE(sending.changes.empty());

  sending.sent.clear();
  request({1, 3, 3, 9});  // each kind once, unknown codes dropped
  EXPECT_TRUE(sending.sent.empty());
  ASSERT_EQ(sending.changes.size(), 2u);
  EXPECT_EQ(sending.changes[0].event, 8);
  EXPECT_EQ(sending.changes[0].value.asInt(), 1);
  EXPECT_EQ(sending.changes[1].value.asInt(), 4);
}

TEST_F(FrameSharingTest, FirstFrameAfterAChangeIsDroppedAndAttachmentsFollowKindOrder) {
  // One main format at most: two channels, kinds 1 and 4, whatever the order asked.
  request({3, 1});
  render(4, 2, 10);
  EXPECT_TRUE(sending.sent.empty());
  render(4, 2, 20);
  ASSERT_NE(result(), nullptr);
  EXPECT_EQ(result()->width(), 4);
  EXPECT_EQ(result()->height(), 2);
  ASSERT_EQ(result()->channels_size(), 2);
  Morvo::Networking::Message& message = *sending.sent.back();
  const int kinds[] = {1, 4};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result()->channels(i).channel_kind(), kinds[i] == 4 ? 3 : 1);
    EXPECT_TRUE(result()->channels(i).shared_mem_name().empty());
    EXPECT_EQ(attachment(message, 100 + i), std::string(4 * 2 * kBytesPerPixel[kinds[i]], char(kinds[i] + 20)));
  }
}

// The read-back may finish a frame whose buffers it was refused, as when
// the request is set up while the frame renders: no empty result goes out.
TEST_F(FrameSharingTest, AFrameWithoutItsOutputsIsNotSent) {
  request({2});
  render(4, 2, 0);  // dropped: the first after the change
  handler.frameDone(4, 2);
  EXPECT_TRUE(sending.sent.empty());
  render(4, 2, 30);
  ASSERT_NE(result(), nullptr);
  ASSERT_EQ(result()->channels_size(), 1);
  EXPECT_EQ(attachment(*sending.sent.back(), 100), std::string(4 * 2 * 4, char(2 + 30)));
}

TEST_F(FrameSharingTest, RepeatedRequestGetsTheNewestUnsentFrameOrWaitsForTheNext) {
  request({2});
  render(2, 2, 0);
  render(2, 2, 1);
  ASSERT_EQ(sending.sent.size(), 1u);
  request({2});  // nothing new finished: answered by the next frame
  EXPECT_EQ(sending.sent.size(), 1u);
  render(2, 2, 2);
  ASSERT_EQ(sending.sent.size(), 2u);
  render(2, 2, 3);  // not asked for: kept
  EXPECT_EQ(sending.sent.size(), 2u);
  request({2});
  ASSERT_EQ(sending.sent.size(), 3u);
  EXPECT_EQ(attachment(*sending.sent.back(), 100), std::string(2 * 2 * 4, char(2 + 3)));
}

TEST_F(FrameSharingTest, OnlyUnknownCodesEmptyTheRequestAndAnswerWithTheFrameSize) {
  request({2});
  render(2, 2, 0);
  render(2, 2, 0);
  sending.sent.clear();
  request({7});
  render(3, 5, 0);
  EXPECT_TRUE(sending.sent.empty());
  render(3, 5, 0);
  ASSERT_NE(result(), nullptr);
  EXPECT_EQ(result()->channels_size(), 0);
  EXPECT_EQ(result()->width(), 3);
  EXPECT_EQ(result()->height(), 5);
}

TEST_F(FrameSharingTest, ResetStopsServingUntilTheNextRequest) {
  request({2});
  render(2, 2, 0);
  handler.reset();
  render(2, 2, 0);
  render(2, 2, 0);
  EXPECT_TRUE(sending.sent.empty());
  void* pixels = nullptr;
  EXPECT_FALSE(handler.getBuffer(2, pixels, 16));
}

// The frames kept for one host are never sent to the next: neither a
// repeated first request nor one of unknown codes only (as empty as the
// request a reset leaves) is answered before a frame of its own is done.
TEST_F(FrameSharingTest, AFrameKeptBeforeAResetNeverAnswersTheNextHost) {
  const std::vector<std::vector<int>> firstRequests[] = {{{2}, {2}}, {{9}}};
  for (const auto& requests : firstRequests) {
    SCOPED_TRACE(requests.front().front());
    handler.reset();
    request({2});
    for (uint8_t fill = 0; fill < 3; ++fill) render(2, 2, fill);  // the last one kept, not asked for
    handler.reset();
    sending.sent.clear();
    for (const auto& codes : requests) request(codes);
    EXPECT_TRUE(sending.sent.empty());
  }
}

TEST_F(FrameSharingTest, SharedMemoryCarriesTheFrameToAnotherProcessAndIsRenamedOnResize) {
  handler.setUseSharedMemory(true);
  request({2, 3});
  render(4, 3, 0);
  render(4, 3, 40);
  ASSERT_NE(result(), nullptr);
  ASSERT_EQ(result()->channels_size(), 2);
  const auto& rgba = result()->channels(0);
  EXPECT_EQ(rgba.channel_kind(), 2);
  EXPECT_EQ(rgba.byte_length(), 4 * 3 * 4);
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(rgba.shared_mem_name(), "pellorn_p" + pid + "_2_48");
  EXPECT_EQ(result()->channels(1).shared_mem_name(), "pellorn_p" + pid + "_4_96");
  EXPECT_EQ(result()->channels(1).byte_length(), 96);
  EXPECT_EQ(readSharedFrameInChild(rgba.shared_mem_name(), 48, 2 + 40), 0);
  EXPECT_EQ(readSharedFrameInChild(result()->channels(1).shared_mem_name(), 96, 4 + 40), 0);

  const std::string oldName = rgba.shared_mem_name();
  request({2, 3});
  render(8, 3, 50);
  ASSERT_NE(result(), nullptr);
  EXPECT_EQ(result()->channels(0).shared_mem_name(), "pellorn_p" + pid + "_2_96");
  EXPECT_FALSE(sharedFrameNameExists(oldName));
  EXPECT_EQ(readSharedFrameInChild(result()->channels(0).shared_mem_name(), 96, 2 + 50), 0);

  const std::string last = result()->channels(0).shared_mem_name();
  handler.reset();
  render(8, 3, 0);  // a stopped handler lets its blocks go
  EXPECT_FALSE(sharedFrameNameExists(last));
}

// The read-back thread fills slots while the session's thread takes them:
// every frame the host gets is whole, never one being overwritten.
TEST(FrameSharingConcurrency, FramesReachTheHostWholeWhileTheReadBackRuns) {
  RecordingSending sending;
  FrameBufferHandler handler{sending, nullptr};
  constexpr uint32_t kSize = 4096;
  std::atomic<bool> done{false};
  std::thread readBack([&] {
    for (uint8_t frame = 0; !done.load(); ++frame) {
      void* pixels = nullptr;
      if (handler.getBuffer(2, pixels, kSize)) {
        for (uint32_t i = 0; i < kSize; ++i) static_cast<uint8_t*>(pixels)[i] = frame;
      }
      handler.frameDone(32, 32);
    }
  });
  LL::Proto::MsgImageDataRequest request;
  request.add_channels(2);
  constexpr size_t kRequests = 40;
  for (size_t i = 0; i < kRequests; ++i) {
    handler.onImageDataRequest(request);
    ASSERT_TRUE(testing::eventually([&] { return sending.sentCount() == i + 1; })) << i;
  }
  done = true;
  readBack.join();
  for (auto& message : sending.sent) {
    const std::string bytes = attachment(*message, 100);
    ASSERT_EQ(bytes.size(), kSize);
    EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
  }
}

// The manager looks its session up as a message goes out: a frame whose
// send is held up until the next host is served would reach that host. Each
// send here waits at a gate, then records the session served by then.
class SessionSending final : public LiveLinkSending {
 public:
  bool sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message>) override {
    std::call_once(m_first, [this] { entered.set_value(); });
    gate.wait();
    std::lock_guard lock(m_lock);
    sessions.push_back(session.load());
    return true;
  }
  bool sendNodeTransform(const std::string&, const float (&)[12]) override { return false; }
  bool hasRemoteChangeCallback() const override { return false; }
  void raiseRemoteChange(int, const char*, const Variant&) const override {}

  std::promise<void> entered;
  std::shared_future<void> gate;
  std::atomic<int> session{1};
  std::vector<int> sessions;

 private:
  std::once_flag m_first;
  std::mutex m_lock;
};

TEST(FrameSharingConcurrency, AFrameOnItsWayWhenTheSessionEndsNeverReachesTheNextHost) {
  SessionSending sending;
  std::promise<void> open;
  sending.gate = open.get_future().share();
  std::future<void> entered = sending.entered.get_future();
  FrameBufferHandler handler{sending, nullptr};
  LL::Proto::MsgImageDataRequest request;
  request.add_channels(2);
  handler.onImageDataRequest(request);
  // The first frame after the request only drops the slots; the second goes.
  std::thread readBack([&] {
    for (int frame = 0; frame < 2; ++frame) {
      void* pixels = nullptr;
      if (handler.getBuffer(2, pixels, 16)) std::memset(pixels, 1, 16);
      handler.frameDone(2, 2);
    }
  });
  if (entered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    open.set_value();
    readBack.join();
    FAIL() << "the frame asked for was never sent";
  }
  // The session ends while its frame is being sent; the manager lets the
  // next host in once reset() has returned.
  auto ended = std::async(std::launch::async, [&] {
    handler.reset();
    sending.session = 2;
  });
  // A reset that does not wait for the send returns at once: the time to
  // let the next host in before the send goes on.
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "reset() returned while a frame was being sent";
  open.set_value();
  ended.wait();
  readBack.join();
  EXPECT_EQ(sending.sessions, std::vector<int>{1});
}

}  // namespace
}  // namespace kldx
