// The messages of both protocols: payload bytes against fixtures written by
// `protoc --encode` from the .txt files beside them (regenerate a .bin with
// `protoc -I<schema folder> --encode=<package>.<message> <schema> < x.txt > x.bin`),
// the factories, the send checks and the parse failures.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dalmo_proto/dalmo_proto.h"
#include "livelink/livelink.h"
#include "test_paths.h"

namespace {

using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::ConvID_Start;
using Morvo::Networking::DeserializeInfo;
using Morvo::Networking::Message;
using Morvo::Networking::MessageCode;
using Morvo::Networking::SendMessageOptions;
namespace LL = Morvo::LiveLink;
namespace VS = Morvo::Dalmo;
using Morvo::ProtoMessages::PayloadMessage;
using Morvo::ProtoMessages::Ptr;

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// records a failure but does not stop the test: the caller then gets an empty string and its
// comparison fails as well.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MESSAGE_FIXTURES) + "/" + name + ".bin", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The null session is enough because the wrappers ignore that argument. An empty payload leaves
// the buffer at length 0, and then pullup is not called at all.
std::string serialized(Message& message) {
  Buffer out;
  const Err err = message.serializePayload(out, nullptr);
  EXPECT_FALSE(err.hasError()) << err.getErrMsg();
  const uint64_t length = out.getLength();
  return length ? std::string(static_cast<const char*>(out.pullup(Buffer::kAll)), length) : std::string();
}

// Parses bytes into the message; the error record and whether the library
// would abort the session.
struct ParseResult {
  Err err;
  // Copied from the DeserializeInfo, which parseLite sets to 1 when it refuses a payload.
  uint32_t fatal = 0;
};

ParseResult parse(Message& message, const std::string& bytes) {
  Buffer in;
  in.append(bytes.data(), bytes.size());
  DeserializeInfo info;
  ParseResult result;
  result.err = message.deserializePayload(info, in);
  result.fatal = info.failureIsFatal;
  return result;
}

// Returns the message even when the parse failed, since EXPECT only records the failure; callers
// that index into repeated fields therefore check the size with ASSERT first.
template <class M>
Ptr<M> parsed(const std::string& bytes) {
  Ptr<M> message = M::make();
  const ParseResult result = parse(*message, bytes);
  EXPECT_FALSE(result.err.hasError()) << result.err.getErrMsg();
  return message;
}

// Checks both directions against the same bytes. The order of the setters does not matter, as
// protobuf writes the known fields by field number.
TEST(LiveLinkMessages, BeginLiveLinkJobMatchesProtocEncoding) {
  const std::string bytes = fixture("begin_live_link_job");
  auto job = LL::BeginLiveLinkJob::make();
  for (bool flag : {true, false, true, true, true}) job->payload.add_job_flags(flag);
  job->payload.set_scene_full_path("C:/scènes/Hall №2.klscene");
  // Larger than 32 bits can hold (4294967295 at most), so a size narrowed on the way out or back
  // would show up here.
  job->payload.set_scene_file_size(123456789012);
  job->payload.set_scene_file_time(1700000000);
  job->payload.set_frames_in_shared_memory(true);
  EXPECT_EQ(serialized(*job), bytes);

  auto back = parsed<LL::BeginLiveLinkJob>(bytes);
  ASSERT_EQ(back->payload.job_flags_size(), 5);
  // Index 1 is the only false flag of the five, so this also shows that the order is kept.
  EXPECT_FALSE(back->payload.job_flags(1));
  EXPECT_TRUE(back->payload.job_flags(4));
  EXPECT_EQ(back->payload.scene_full_path(), "C:/scènes/Hall №2.klscene");
  EXPECT_EQ(back->payload.scene_file_size(), 123456789012);
  EXPECT_TRUE(back->payload.frames_in_shared_memory());
}

TEST(LiveLinkMessages, NestedMessagesMatchProtocEncoding) {
  auto property = LL::PellornPropertyChanged::make();
  property->payload.mutable_property()->set_prop_name("exposure");
  property->payload.mutable_property()->set_type(2);
  // Values such as -1.5 and 4.5 are exact in binary floating point, which lets the bytes be
  // compared without a tolerance.
  property->payload.mutable_property()->set_double_value(-1.5);
  property->payload.set_scope(1);
  EXPECT_EQ(serialized(*property), fixture("pellorn_property_changed"));

  auto node = LL::UserNodeChanged::make();
  node->payload.set_object_name("Lamp.001");
  auto* matrix = node->payload.mutable_transform()->mutable_matrix();
  // Only the diagonal is set. The other elements stay unset and are not written, so the fixture
  // must not spell them out either.
  matrix->mutable_row0()->set_x(1);
  matrix->mutable_row1()->set_y(1);
  matrix->mutable_row2()->set_z(1);
  auto* offset = node->payload.mutable_transform()->mutable_offset();
  offset->set_x(2);
  offset->set_y(-3);
  offset->set_z(4.5f);
  EXPECT_EQ(serialized(*node), fixture("user_node_changed"));

  auto result = LL::ImageDataResult::make();
  auto* first = result->payload.add_channels();
  first->set_channel_kind(1);
  first->set_shared_mem_name("pellorn_p12_1_3686400");
  first->set_byte_length(3686400);
  // A second channel with nothing set still goes on the wire, as a tag and a length of 0. That is
  // why the reader below counts two channels and finds kind 0 in the second.
  result->payload.add_channels();
  result->payload.set_width(1280);
  result->payload.set_height(720);
  EXPECT_EQ(serialized(*result), fixture("image_data_result"));

  auto back = parsed<LL::ImageDataResult>(fixture("image_data_result"));
  ASSERT_EQ(back->payload.channels_size(), 2);
  EXPECT_EQ(back->payload.channels(0).shared_mem_name(), "pellorn_p12_1_3686400");
  EXPECT_EQ(back->payload.channels(1).channel_kind(), 0);
  EXPECT_EQ(back->payload.height(), 720);
}

TEST(LiveLinkMessages, NegativeRepeatedIntsAreSignExtendedAndPacked) {
  auto request = LL::ImageDataRequest::make();
  // A negative int32 is widened to 64 bits before it is written as a varint of 7 bits per byte, so
  // -7 takes ten bytes where 1, 2 and 3 take one each.
  for (int kind : {1, 2, 3, -7}) request->payload.add_channels(kind);
  const std::string bytes = fixture("image_data_request");
  EXPECT_EQ(serialized(*request), bytes);
  // Field 1, length-delimited (packed): three one-byte varints and a
  // ten-byte one for -7.
  ASSERT_GE(bytes.size(), 2u);
  // The tag is the field number shifted left by 3 plus the wire type: (1 << 3) | 2 = 0x0A. The
  // next byte is the packed length, 3 + 10 = 13.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x0Au);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 13u);
}

TEST(SessionProtocolMessages, PayloadsMatchProtocEncoding) {
  auto response = VS::SessionResponse::make();
  response->payload.set_result(-2);
  response->payload.set_response("Session full");
  auto* settings = response->payload.mutable_settings();
  settings->set_settings_value_1(7);
  settings->set_thumb_format("jpg");
  auto* poi = settings->add_points_of_interest();
  poi->set_poi_kind(1);
  poi->set_screen_x(640);
  poi->set_screen_y(360);
  poi->mutable_position()->set_x(1);
  poi->mutable_position()->set_y(2);
  poi->mutable_position()->set_z(3);
  EXPECT_EQ(serialized(*response), fixture("session_response"));

  // This fixture is only read, so it checks the parse direction alone, including a negative
  // fraction in the offset.
  auto time = parsed<VS::SceneDateTime>(fixture("scene_date_time"));
  EXPECT_EQ(time->payload.date_part_1(), 0u);
  EXPECT_EQ(time->payload.date_part_3(), 2026u);
  EXPECT_FLOAT_EQ(time->payload.time_of_day(), 13.5f);
  EXPECT_FLOAT_EQ(time->payload.utc_offset(), -4.5f);
}

// Setting a field to its default value is the same on the wire as leaving it alone, so a reader
// cannot tell the two apart.
TEST(LiveLinkMessages, DefaultsAreAbsentOnTheWire) {
  auto job = LL::BeginLiveLinkJob::make();
  job->payload.set_scene_full_path("");
  job->payload.set_scene_file_size(0);
  job->payload.set_frames_in_shared_memory(false);
  EXPECT_TRUE(serialized(*job).empty());

  auto empty = LL::NotifyCloseUponDisconnect::make();
  EXPECT_TRUE(serialized(*empty).empty());
  // With no bytes parseLite passes a null pointer and length 0 to the parser, which must accept
  // that as a message with nothing set.
  auto back = parsed<LL::BeginLiveLinkJob>("");
  EXPECT_EQ(back->payload.job_flags_size(), 0);
  EXPECT_EQ(back->payload.scene_file_time(), 0);
}


TEST(LiveLinkMessages, RepeatedScalarsAreReadPackedAndUnpacked) {
  // job_flags (field 1, bool) and channels (field 1, int32) one varint each.
  const std::string unpackedFlags("\x08\x01\x08\x00\x08\x01", 6);
  // The explicit lengths are needed because the bytes contain a zero, at which a plain C string
  // would end. Here 0x0A is the packed tag and 3 the length; in the unpacked form the tag 0x08
  // comes before each value.
  const std::string packedFlags("\x0A\x03\x01\x00\x01", 5);
  for (const std::string& bytes : {unpackedFlags, packedFlags}) {
    auto job = parsed<LL::BeginLiveLinkJob>(bytes);
    ASSERT_EQ(job->payload.job_flags_size(), 3);
    EXPECT_TRUE(job->payload.job_flags(0));
    EXPECT_FALSE(job->payload.job_flags(1));
    EXPECT_TRUE(job->payload.job_flags(2));
  }
  // Both forms mixed in one payload append in order.
  auto request = parsed<LL::ImageDataRequest>(std::string("\x08\x03\x0A\x02\x01\x02\x08\x02", 8));
  // The bytes read as 08 03 (one value, 3), 0A 02 01 02 (a packed run, 1 and 2) and 08 02 (one
  // value, 2), which gives 3, 1, 2, 2.
  ASSERT_EQ(request->payload.channels_size(), 4);
  EXPECT_EQ(request->payload.channels(0), 3);
  EXPECT_EQ(request->payload.channels(1), 1);
  EXPECT_EQ(request->payload.channels(3), 2);
}

TEST(LiveLinkMessages, BadPayloadsFailFatallyWithTheProtocolsHeader) {
  struct Case {
    const char* what;
    MessageCode code;
    std::string bytes;
  };
  // Each entry breaks one rule of the encoding. C3 opens a two-byte character but 28 cannot
  // continue it; 0A 10 promises 16 bytes where three follow; FF has its continuation bit set with
  // nothing after it; 0C is field 1 with the end-group wire type. The literal "\x0A\x10" "abc" is
  // split because a hex escape takes in all hex digits that follow, so "abc" would become part of
  // it.
  const std::vector<Case> cases = {
      {"text that is not UTF-8", 10000, std::string("\x12\x02\xC3\x28", 4)},
      {"nested text that is not UTF-8", 10009, std::string("\x0A\x04\x0A\x02\xFF\xFE", 6)},
      {"length beyond the payload", 10004, std::string("\x0A\x10" "abc", 5)},
      {"truncated varint", 10001, std::string("\x08\xFF", 2)},
      {"field number 0", 10013, std::string("\x00\x01", 2)},
      {"end group without start", 10015, std::string("\x0C", 1)},
      {"session protocol text that is not UTF-8", 11012, std::string("\x12\x01\x80", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cast gives both branches a common type: the two protocols' base classes are siblings,
    // and neither pointer converts to the other.
    Ptr<Message> message(c.code < VS::kFirstCode ? static_cast<Message*>(LL::createMessage(c.code))
                                                  : VS::createMessage(c.code));
    ASSERT_TRUE(message);
    const ParseResult result = parse(*message, c.bytes);
    EXPECT_EQ(result.err.getCode(), Morvo::ErrMalformed);
    EXPECT_STREQ(result.err.getErrMsg(), "protobuf failed to deserialize");
    const std::string full(result.err.getFullErrMsg().ptr());
    // The header name comes from the kHeader of the protocol's base class, so this shows which
    // protocol's wrapper parsed the bytes.
    EXPECT_NE(full.find(c.code < VS::kFirstCode ? "livelink:" : "dalmo_proto:"), std::string::npos) << full;
    EXPECT_EQ(result.fatal, 1u);
  }
}

TEST(LiveLinkMessages, UnknownFieldsAndExtraFlagsAreCarriedWithoutHarm) {
  // Field 9 (unknown) and six job flags: the reader keeps what it knows.
  auto job = parsed<LL::BeginLiveLinkJob>(std::string("\x48\x05\x0A\x06\x01\x01\x01\x01\x00\x01\x30\x01", 12));
  EXPECT_EQ(job->payload.job_flags_size(), 6);
  EXPECT_TRUE(job->payload.frames_in_shared_memory());
}

TEST(LiveLinkMessages, FactoriesMakeEachCodeAndNothingElse) {
  for (MessageCode code = LL::kFirstCode; code <= LL::kLastCode; ++code) {
    Ptr<Message> message(LL::createMessage(code));
    ASSERT_TRUE(message) << code;
    EXPECT_EQ(message->code, code);
    EXPECT_EQ(message->priority, 0u);
    EXPECT_EQ(message->id, 0u);
    // The code ranges must not overlap: a caller may try one factory and then the other, and takes
    // whichever gives a message.
    EXPECT_EQ(VS::createMessage(code), nullptr) << code;
  }
  for (MessageCode code = VS::kFirstCode; code <= VS::kLastCode; ++code) {
    Ptr<Message> message(VS::createMessage(code));
    ASSERT_TRUE(message) << code;
    EXPECT_EQ(message->code, code);
    EXPECT_EQ(LL::createMessage(code), nullptr) << code;
  }
  // 9999, 10017, 10999 and 11022 lie directly outside the two ranges, where a wrong bound would
  // show first.
  for (MessageCode code : {0, 1, 64, 9999, 10017, 10999, 11022, -10000}) {
    EXPECT_EQ(LL::createMessage(code), nullptr) << code;
    EXPECT_EQ(VS::createMessage(code), nullptr) << code;
  }
  // Each code makes its own payload type.
  Ptr<Message> job(LL::createMessage(10000));
  // The code field alone cannot prove this, as it is set from the template argument whatever the
  // payload type is.
  EXPECT_NE(dynamic_cast<LL::BeginLiveLinkJob*>(job.get()), nullptr);
  Ptr<Message> geo(VS::createMessage(11021));
  EXPECT_NE(dynamic_cast<VS::SceneGeoLocation*>(geo.get()), nullptr);
}

TEST(LiveLinkMessages, SendTypeFollowsTheConversationRole) {
  struct Case {
    MessageCode code;
    int32_t convID;
    bool fixedStarterFlag;
    bool accepted;
  };
  // A starter passes with ConvID_Start, or when the low 31 bits of its ID lie between 1 and 3071:
  // 3071 passes, 3072 and 5000 fail, and 0x80000005 counts as 5. A message inside a conversation
  // passes with any ID except 0 and ConvID_Start, so 42 passes with or without the top bit.
  const std::vector<Case> cases = {
      // Conversation starters.
      {10000, ConvID_Start, false, true},
      {10000, 3071, true, true},
      {10000, 3072, true, false},
      {10000, 1, true, true},
      {10000, static_cast<int32_t>(0x80000005u), true, true},
      {10000, 0, false, false},
      {10000, 17, false, true},
      {11000, ConvID_Start, false, true},
      {11001, 0, false, false},
      {11001, 5000, false, false},
      // Messages inside a conversation.
      {10001, 0, false, false},
      {10001, ConvID_Start, false, false},
      {10001, 42, false, true},
      {10001, static_cast<int32_t>(0x80000000u | 42), false, true},
      {10015, 7, false, true},
      {11003, ConvID_Start, false, false},
      {11012, 9, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " conversation " << c.convID);
    Ptr<Message> message(c.code < VS::kFirstCode ? static_cast<Message*>(LL::createMessage(c.code))
                                                  : VS::createMessage(c.code));
    ASSERT_TRUE(message);
    SendMessageOptions options;
    // The flag only picks how the ID gets into the options, through the helper or by plain
    // assignment; the expected outcome is the table's accepted column.
    if (c.fixedStarterFlag)
      options.setFixedConversationIDStarter(static_cast<Morvo::Networking::ConversationID>(c.convID));
    else
      options.convID = c.convID;
    Err err;
    // The session may be null because the wrapper's check reads nothing but options.convID.
    EXPECT_EQ(static_cast<bool>(message->validateBeforeSend(err, nullptr, options)), c.accepted);
    if (c.accepted) {
      EXPECT_FALSE(err.hasError());
    } else {
      EXPECT_EQ(err.getCode(), Morvo::ErrRejected);
      EXPECT_STREQ(err.getErrMsg(), "Incorrect send type");
    }
  }
}

TEST(LiveLinkMessages, TextsAreCheckedForUtf8BeforeSending) {
  auto job = LL::BeginLiveLinkJob::make();
  job->payload.set_scene_full_path("C:/scènes/ok.klscene");
  EXPECT_TRUE(job->textsAreUtf8());
  // The setter takes any bytes, so the fault is found only when textsAreUtf8 serializes the
  // payload and parses it again. E8 would open a three-byte character, but the letter n follows.
  job->payload.set_scene_full_path(std::string("C:/sc\xE8nes", 9));
  EXPECT_FALSE(job->textsAreUtf8());

  auto light = LL::UserLightChanged::make();
  // C0 80 is an overlong form of the zero character, which UTF-8 forbids although its bit pattern
  // looks well formed.
  light->payload.mutable_property()->set_value_string(std::string("\xC0\x80", 2));
  EXPECT_FALSE(light->textsAreUtf8());

  auto stats = VS::StreamingStatistics::make();
  stats->payload.add_peers()->set_codec("h264");
  EXPECT_TRUE(stats->textsAreUtf8());
  // The first peer stays valid, so one bad text in a nested, repeated entry is enough to fail the
  // whole message.
  stats->payload.add_peers()->set_codec(std::string("\xED\xA0\x80", 3));  // a lone surrogate
  EXPECT_FALSE(stats->textsAreUtf8());

  // An empty payload has no text to refuse and parses back from zero bytes.
  EXPECT_TRUE(LL::NotifyCloseUponDisconnectAck::make()->textsAreUtf8());
}

}  // namespace
